// The one home of the program's version numbers and identity, read by the
// version resource (marlovent.rc).
#pragma once

#define MARLOVENT_VERSION_FIXED 1, 0, 0, 0
#define MARLOVENT_VERSION_TEXT "1.00"
#define MARLOVENT_NAME "Marlovent"
#define MARLOVENT_FILE_NAME "Marlovent.exe"
// Spanish (Spain), 1034, with the Unicode code page 1200.
#define MARLOVENT_LANGUAGE 0x040A
#define MARLOVENT_CODE_PAGE 1200
#define MARLOVENT_STRING_BLOCK "040A04B0"

// Resource ids.
#define MARLOVENT_ICON 1
