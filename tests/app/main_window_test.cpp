// The window's design and its own handlers: exit, activation, and what
// becomes of an error that no handler traps.
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <set>

#include "fakes.h"
#include "shell/untrapped_error.h"
#include "shell/window_design.h"

namespace {

namespace design = shell::design;

// Characters of a UTF-8 text, each of which must exist in Windows-1252.
std::vector<uint32_t> code_points(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

TEST(WindowDesign, TitleAndNoticeTexts) {
  EXPECT_EQ(code_points(design::kTitle).size(), 61u);
  EXPECT_NE(design::kTitle.find("Clientes  que"), std::string_view::npos);
  const std::vector<uint32_t> notice = code_points(design::kNotice);
  EXPECT_EQ(notice.size(), 189u);
  EXPECT_TRUE(design::kNotice.ends_with("opci\xc3\xb3n\r\n"));
  int accents = 0;
  for (uint32_t cp : notice) {
    EXPECT_LT(cp, 0x100u);  // Latin-1 range: the same byte in Windows-1252
    if (cp == 0xF3) ++accents;
  }
  EXPECT_EQ(accents, 2);
}

TEST(WindowDesign, PixelPlacesAt96Dpi) {
  EXPECT_EQ(design::twips_to_pixels(design::kClientWidth, 96), 475);
  EXPECT_EQ(design::twips_to_pixels(design::kClientHeight, 96), 106);
  const struct {
    const char* name;
    int left, top, width, height;
  } expected[] = {{"Command1", 5, 65, 96, 34}, {"Command6", 361, 65, 101, 35}, {"Text7", 5, 7, 460, 53}};
  for (const auto& e : expected) {
    const design::Control& c = design::control(e.name);
    EXPECT_EQ(design::twips_to_pixels(c.left, 96), e.left) << e.name;
    EXPECT_EQ(design::twips_to_pixels(c.top, 96), e.top) << e.name;
    EXPECT_EQ(design::twips_to_pixels(c.width, 96), e.width) << e.name;
    EXPECT_EQ(design::twips_to_pixels(c.height, 96), e.height) << e.name;
    // Every value is a whole number of pixels at 96 dpi.
    for (int t : {c.left, c.top, c.width, c.height}) EXPECT_EQ(t % 15, 0) << e.name;
  }
  // Larger resolutions scale to the nearest pixel.
  EXPECT_EQ(design::twips_to_pixels(design::kClientWidth, 144), 713);
  EXPECT_EQ(design::twips_to_pixels(75, 120), 6);
  EXPECT_EQ(design::points_to_pixels(975, 96), 13);
  EXPECT_EQ(design::points_to_pixels(825, 96), 11);
  EXPECT_EQ(design::points_to_pixels(900, 96), 12);
}

TEST(WindowDesign, KeyboardOrderFontsAndHiddenControls) {
  std::vector<std::string_view> order;
  std::set<int> ids;
  for (const design::Control& c : design::kControls) {
    if (c.tab_index >= 0) {
      EXPECT_EQ(c.tab_index, static_cast<int>(order.size())) << "created in keyboard order";
      order.push_back(c.name);
      EXPECT_TRUE(c.visible);
      ASSERT_NE(c.font, nullptr);
      EXPECT_EQ(c.font->face, "Tahoma");
      EXPECT_EQ(c.font->weight, 700);
    } else {
      EXPECT_FALSE(c.visible) << c.name;
    }
    if (c.id != 0) {
      EXPECT_TRUE(ids.insert(c.id).second);
    }
    // Control ids stay clear of IDOK and IDCANCEL, so Enter and Escape
    // reach no button through the dialog keys.
    EXPECT_TRUE(c.id == 0 || c.id > 2);
    if (c.name == "Text1") {
      EXPECT_GT(c.left, design::kClientWidth) << "beyond the client area";
    }
  }
  EXPECT_EQ(order, (std::vector<std::string_view>{"Command1", "Command6", "Text7"}));
  EXPECT_EQ(design::control("Command1").font->centipoints, 975);
  EXPECT_EQ(design::control("Command6").font->centipoints, 900);
  EXPECT_EQ(design::control("Text7").font->centipoints, 825);
  EXPECT_EQ(design::control("Command6").text, "&Salir");
  EXPECT_TRUE(design::control("Text7").multi_line && design::control("Text7").read_only);
}

struct Window {
  apptest::Log log;
  apptest::RecordingPlatform platform{log};
  apptest::FakeEngine engine{log};
  shell::Marlovent window{platform, engine, {}};
};

TEST(MainWindow, SalirEndsAtOnce) {
  Window w;
  EXPECT_THROW(w.window.dispatch(&shell::Marlovent::Command6_Click), apptest::ProgramEnded);
  EXPECT_EQ(w.log, (apptest::Log{"End"}));
}

TEST(MainWindow, UntrappedErrorIsReportedAndTheProgramGoesOn) {
  apptest::Log log;
  apptest::RecordingPlatform platform{log};
  apptest::FakeEngine engine{log};
  engine.files.insert("C:\\Programas\\Marlovent\\clientes.mdb");
  engine.sources["TrabaCLI3"] = {{"CLICOD", "codtra", "planing"}, {}};
  engine.sources["trabajos"] = {{"codcli"}, {}};
  int clicks = 0;
  shell::JobHandlers handlers;
  handlers.Command1_Click = [&](const jobs::Controls& c) {
    ++clicks;
    c.Data1.SetRecordSource("trabajos");
    engine.fail_run["trabajos"] = jet::ErrorCode::Locked;
    c.Data1.Refresh();
  };
  shell::Marlovent window(platform, engine, handlers);
  window.Form_Load();
  window.dispatch(&shell::Marlovent::Command1_Click);
  ASSERT_EQ(platform.messages.size(), 1u);
  const std::string& m = platform.messages[0];
  EXPECT_NE(m.find("No se pudo abrir \xc2\xab"
                   "trabajos\xc2\xbb"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("en uso por otro usuario"), std::string::npos) << m;
  EXPECT_NE(m.find("fake.mdb"), std::string::npos) << m;
  // A second click runs again: nothing was left broken.
  window.dispatch(&shell::Marlovent::Command1_Click);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(platform.messages.size(), 2u);
}

TEST(UntrappedError, SaysWhatFailedAndWhyInSpanish) {
  const struct {
    jobs::ViewError error;
    std::vector<const char*> parts;
  } cases[] = {
      {jobs::ViewError("Data2", jobs::ViewOperation::Delete, "select * from trabajos where planing = 0",
                       jobs::ViewFault::Engine, "refused",
                       jet::Error(jet::ErrorCode::Locked, "C:\\x\\clientes.mdb", "refused")),
       {"No se pudo borrar el registro actual de \xc2\xab"
        "trabajos\xc2\xbb.",
        "en uso por otro usuario", "C:\\x\\clientes.mdb", "Lo ya hecho se conserva"}},
      // A select that reads more than one source is called the view's query.
      {jobs::ViewError("Data1", jobs::ViewOperation::Refresh,
                       "select * from trabajos inner join clientes on trabajos.codcli = clientes.codcli",
                       jobs::ViewFault::Engine, "bad page",
                       jet::Error(jet::ErrorCode::Corrupt, "c.mdb", "bad page", 7)),
       {"No se pudo abrir la consulta de Data1 en la base de datos."}},
      {jobs::ViewError("Data1", jobs::ViewOperation::Refresh,
                       "SELECT * FROM [Trabajos pendientes] WHERE x = 'from y'", jobs::ViewFault::Engine,
                       "bad page", jet::Error(jet::ErrorCode::Corrupt, "c.mdb", "bad page", 7)),
       {"No se pudo abrir \xc2\xab"
        "Trabajos pendientes\xc2\xbb en la base de datos."}},
      {jobs::ViewError("Data2", jobs::ViewOperation::Delete, "select * from trabajos where planing = 0",
                       jobs::ViewFault::Engine, "refused",
                       jet::Error(jet::ErrorCode::ReadOnly, "c.mdb", "refused"))
           .in_table("trabajos"),
       {"No se pudo borrar el registro actual de la tabla \xc2\xab"
        "trabajos\xc2\xbb",
        "solo lectura"}},
      {jobs::ViewError("Data1", jobs::ViewOperation::MoveNext, "TrabaCLI3", jobs::ViewFault::Engine,
                       "bad page", jet::Error(jet::ErrorCode::Corrupt, "c.mdb", "bad page", 12)),
       {"siguiente registro de \xc2\xab"
        "TrabaCLI3\xc2\xbb",
        "da\xc3\xb1"
        "ado",
        "(p\xc3\xa1gina 12)"}},
      // Paths as the user knows them, without the prefix for long paths.
      {jobs::ViewError("Data2", jobs::ViewOperation::Delete, "trabajos", jobs::ViewFault::Engine, "refused",
                       jet::Error(jet::ErrorCode::ReadOnly, "\\\\?\\C:\\x\\clientes.mdb", "refused", -1,
                                  {.folder = "\\\\?\\UNC\\srv\\datos"})),
       {"\r\nCarpeta: \\\\srv\\datos\r\n", "\r\nArchivo: C:\\x\\clientes.mdb\r\n"}},
      // A value that is not a number, even the empty text.
      {jobs::ViewError(
           "Data2", jobs::ViewOperation::Refresh, "trabajos", jobs::ViewFault::Engine, "x",
           jet::Error(jet::ErrorCode::InvalidArgument, "", "x", -1, {.field = "CLICOD", .value = ""})),
       {"Motivo: el valor \xc2\xab\xc2\xbb del campo \xc2\xab"
        "CLICOD\xc2\xbb no es un n\xc3\xbamero."}},
      {jobs::ViewError("Data2", jobs::ViewOperation::Read, "trabajos", jobs::ViewFault::NotOpen, "x"),
       {"leer el registro actual", "Data2 no est\xc3\xa1 abierta"}},
      {jobs::ViewError("Data1", jobs::ViewOperation::MoveFirst, "TrabaCLI3", jobs::ViewFault::NoCurrentRow,
                       "x"),
       {"primer registro", "no hay un registro actual"}},
  };
  for (const auto& c : cases) {
    const std::string text = shell::untrapped_error_text(c.error);
    for (const char* part : c.parts) EXPECT_NE(text.find(part), std::string::npos) << text << "\n-- " << part;
  }
  // Any other error's own text is not the user's language: it is left out.
  EXPECT_EQ(shell::untrapped_error_text(std::runtime_error("boom")),
            "Se produjo un error inesperado en el programa.\r\n\r\n"
            "Lo ya hecho se conserva y el programa sigue en marcha.");
}

}  // namespace
