// The two versions of the file format (its own header, so that the facade
// can name it without the format's offsets).
#pragma once

namespace jet {

enum class Version { Jet3, Jet4 };

}  // namespace jet
