// Data views: the bound text boxes show the current row before Reposition is
// raised, both views share a connection, and failures name view and source.
#include "jobs/data_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fakes.h"
#include "jobs/field_text.h"
#include "jobs/long_path.h"

namespace {

using apptest::number;
using apptest::text;

// Two views on one workspace and one fake engine, the first view bound to three boxes. The members
// are declared in order of dependence: engine on log, workspace on engine, views on workspace.
// Nothing is refreshed here, so a test can change sources or set a fault before the first Refresh.
// The Reposition handler captures this, so a Views must stay where it was built.
struct Views {
  apptest::Log log;
  apptest::FakeEngine engine{log};
  jobs::Workspace workspace{engine};
  jobs::DataView a{"Data1", workspace, "TrabaCLI3"};
  jobs::DataView b{"Data2", workspace, "trabajos"};
  jobs::TextBoxArray<3> boxes;

  Views() {
    engine.files.insert("x.mdb");
    // The middle row has a null CLICOD, which shows as an empty box, and each row gives a
    // different Reposition line.
    engine.sources["TrabaCLI3"] = {{"CLICOD", "codtra", "planing"},
                                   {{number(1), text("A"), number(0)},
                                    {apptest::null_text(), text("B"), number(5)},
                                    {number(3), text("C"), number(0)}}};
    engine.sources["trabajos"] = {{"codcli"}, {}};
    a.SetDatabaseName("x.mdb");
    b.SetDatabaseName("x.mdb");
    a.Bind(boxes(0), "CLICOD");
    a.Bind(boxes(1), "codtra");
    a.Bind(boxes(2), "planing");
    // Records what the boxes hold at the moment of the event, so a box filled too late would show
    // the previous row's text in the log.
    a.OnReposition([this] {
      log.push_back("Reposition " + boxes(0).Text() + "|" + boxes(1).Text() + "|" + boxes(2).Text());
    });
  }
  apptest::Log repositions() const {
    apptest::Log r;
    for (const std::string& l : log)
      if (l.starts_with("Reposition")) r.push_back(l);
    return r;
  }
};

TEST(DataView, EveryChangeOfRowFillsTheBoxesThenRaisesReposition) {
  Views v;
  v.a.Refresh();
  v.a.Recordset().MoveLast();
  const int32_t count = v.a.Recordset().RecordCount();
  v.a.Recordset().MoveFirst();
  v.a.Recordset().MoveNext();
  v.a.Recordset().MoveNext();
  v.a.Recordset().MoveNext();  // past the last row
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(v.a.Recordset().Eof());
  EXPECT_FALSE(v.a.Recordset().Bof());
  // Refresh gives row 1, MoveLast row 3, MoveFirst row 1, then the three MoveNext calls give row
  // 2, row 3 and the empty place past the end. RecordCount adds no line.
  EXPECT_EQ(v.repositions(), (apptest::Log{"Reposition 1|A|0", "Reposition 3|C|0", "Reposition 1|A|0",
                                           "Reposition |B|5", "Reposition 3|C|0", "Reposition ||"}));
}

TEST(DataView, EmptyRefreshRaisesRepositionWithEmptyBoxesAndMovesFail) {
  Views v;
  v.engine.sources["TrabaCLI3"].rows.clear();
  v.a.Refresh();
  EXPECT_TRUE(v.a.Recordset().Eof());
  EXPECT_TRUE(v.a.Recordset().Bof());
  EXPECT_EQ(v.repositions(), (apptest::Log{"Reposition ||"}));
  for (auto move : {&jobs::ViewRecordset::MoveFirst, &jobs::ViewRecordset::MoveLast,
                    &jobs::ViewRecordset::MoveNext, &jobs::ViewRecordset::Delete}) {
    jobs::ViewRecordset rs = v.a.Recordset();
    try {
      (rs.*move)();
      ADD_FAILURE() << "no error";
    } catch (const jobs::ViewError& e) {
      EXPECT_EQ(e.fault(), jobs::ViewFault::NoCurrentRow);
      EXPECT_EQ(e.view(), "Data1");
    }
  }
  // Still the single event of the Refresh: a failed move or delete raises no Reposition.
  EXPECT_EQ(v.repositions().size(), 1u);
}

TEST(DataView, BothViewsOfOneFileShareOneConnection) {
  Views v;
  v.b.Refresh();
  v.a.Refresh();
  v.b.SetRecordSource("trabajos");
  v.b.Refresh();
  // Three refreshes, one of them after setting the source again, open the file once because both
  // views name x.mdb in the same workspace.
  EXPECT_EQ(v.engine.opens, 1);
}

TEST(DataView, SettingsTakeEffectAtTheNextRefresh) {
  Views v;
  v.a.Refresh();
  v.engine.sources["otra"] = {{"CLICOD", "codtra", "planing"}, {{number(9), text("Z"), number(1)}}};
  v.a.SetRecordSource(jobs::Selection("otra", {jobs::Parameter{"p", number(1)}}));
  EXPECT_EQ(v.boxes(0).Text(), "1");
  v.a.Refresh();
  EXPECT_EQ(v.boxes(0).Text(), "9");
  EXPECT_EQ(v.a.RecordSource().parameters.size(), 1u);
}

TEST(DataView, AFailedRefreshLeavesNoRecordSetAndNamesViewAndSource) {
  Views v;
  // This Refresh succeeds, so the view has an open record set that the failing one must take away.
  v.b.Refresh();
  v.b.SetRecordSource("select * from trabajos where x");
  v.engine.fail_run["select * from trabajos where x"] = jet::ErrorCode::Locked;
  try {
    v.b.Refresh();
    FAIL() << "no error";
  } catch (const jobs::ViewError& e) {
    EXPECT_EQ(e.view(), "Data2");
    EXPECT_EQ(e.operation(), jobs::ViewOperation::Refresh);
    EXPECT_EQ(e.source(), "select * from trabajos where x");
    ASSERT_TRUE(e.cause().has_value());
    EXPECT_EQ(e.cause()->code(), jet::ErrorCode::Locked);
  }
  try {
    (void)v.b.Recordset().Eof();
    FAIL() << "no error";
  } catch (const jobs::ViewError& e) {
    EXPECT_EQ(e.fault(), jobs::ViewFault::NotOpen);
  }
}

TEST(DataView, ARefusedDeleteNamesTheTableAndLeavesTheViewOpen) {
  Views v;
  v.engine.refuse_deletes = true;
  v.a.Refresh();
  try {
    v.a.Recordset().Delete();
    FAIL() << "no error";
  } catch (const jobs::ViewError& e) {
    EXPECT_EQ(e.operation(), jobs::ViewOperation::Delete);
    EXPECT_EQ(e.table(), "TrabaCLI3");
    ASSERT_TRUE(e.cause().has_value());
    EXPECT_EQ(e.cause()->code(), jet::ErrorCode::Locked);
  }
  // The refused row stays current, and its box still shows client 1.
  EXPECT_FALSE(v.a.Recordset().Eof());
  EXPECT_EQ(v.boxes(0).Text(), "1");
}

TEST(DataView, AnErrorInRepositionIsNotWrappedAgain) {
  Views v;
  // The inner refresh fails while the outer one is raising its event; the error must come out of
  // the outer Refresh still naming Data2, not rewritten as a failure of Data1.
  v.a.OnReposition([&] {
    v.b.SetRecordSource("nada");
    v.b.Refresh();
  });
  try {
    v.a.Refresh();
    FAIL() << "no error";
  } catch (const jobs::ViewError& e) {
    EXPECT_EQ(e.view(), "Data2");
    EXPECT_EQ(e.source(), "nada");
  }
}

TEST(FieldText, EachKindOfValue) {
  using jet::ColumnType;
  auto v = [](ColumnType t, int64_t i, double d = 0, std::string s = {}) {
    return jet::Value{t, false, i, d, std::move(s)};
  };
  // Byte 0 is the sign, 1 for negative, and the low byte of the magnitude comes last, so 0x30 and
  // 0x39 make 48 * 256 + 57 = 12345. The value's integer field gives the decimals: 2 turns this
  // into 123,45.
  std::string numeric(17, '\0');
  numeric[16] = static_cast<char>(0x39);  // 12345 = 0x3039
  numeric[15] = static_cast<char>(0x30);
  std::string negative = numeric;
  negative[0] = 1;
  // Currency counts ten-thousandths: 12345000 / 10000 is 1234,5. Dates count days from 30/12/1899
  // with the fraction as time of day, so 36526.75 is 01/01/2000 18:00:00; a whole day shows no
  // time, and 0.5 shows only the time. The first three groups of a Guid are stored low byte first.
  const struct {
    jet::Value value;
    const char* text;
  } cases[] = {
      {jet::Value::make_null(ColumnType::Long), ""},
      {jet::Value::make_null(ColumnType::Text), ""},
      {v(ColumnType::Text, 0, 0, " Ñ-01 "), " Ñ-01 "},
      {v(ColumnType::Text, 0, 0, ""), ""},
      {v(ColumnType::Memo, 0, 0, "a\r\nb"), "a\r\nb"},
      {v(ColumnType::Long, 1234567), "1234567"},
      {v(ColumnType::Long, -2147483647 - 1), "-2147483648"},
      {v(ColumnType::Integer, -5), "-5"},
      {v(ColumnType::Byte, 255), "255"},
      {v(ColumnType::Long, 0), "0"},
      {v(ColumnType::Boolean, -1), "Verdadero"},
      {v(ColumnType::Boolean, 0), "Falso"},
      {v(ColumnType::Currency, 12345000), "1234,5"},
      {v(ColumnType::Currency, -15000), "-1,5"},
      {v(ColumnType::Currency, 20000), "2"},
      {v(ColumnType::Double, 0, 2.5), "2,5"},
      {v(ColumnType::Double, 0, -0.125), "-0,125"},
      {v(ColumnType::DateTime, 0, 36526.0), "01/01/2000"},
      {v(ColumnType::DateTime, 0, 36526.75), "01/01/2000 18:00:00"},
      {v(ColumnType::DateTime, 0, 0.5), "12:00:00"},
      {v(ColumnType::DateTime, 0, 2.0), "01/01/1900"},
      // Before 1899-12-30 the day counts back and the time forward; a time
      // that rounds to midnight is the next day's.
      {v(ColumnType::DateTime, 0, -1.25), "29/12/1899 06:00:00"},
      {v(ColumnType::DateTime, 0, 36526.999999999), "02/01/2000"},
      {v(ColumnType::DateTime, 0, 0.0), "30/12/1899"},
      {v(ColumnType::Numeric, 2, 0, numeric), "123,45"},
      {v(ColumnType::Numeric, 0, 0, negative), "-12345"},
      {v(ColumnType::Guid, 0, 0,
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16)),
       "{04030201-0605-0807-090A-0B0C0D0E0F10}"},
  };
  for (const auto& c : cases) EXPECT_EQ(jobs::field_text(c.value), c.text) << jet::type_name(c.value.type);
  EXPECT_EQ(jobs::field_text(v(ColumnType::Double, 0, std::nan(""))), "");
}

}  // namespace

namespace {

TEST(LongPath, OnlyLongAbsolutePathsGetThePrefixAndAreTidied) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\\\clientes.mdb", "C:\\\\clientes.mdb"},  // short: the system tidies it itself
      {"C:\\a\\clientes.mdb", "C:\\a\\clientes.mdb"},
      {"relativo\\clientes.mdb", "relativo\\clientes.mdb"},
      {"\\\\?\\C:\\\\clientes.mdb", "\\\\?\\C:\\clientes.mdb"},
      {"\\\\?\\C:\\a\\.\\b\\..\\clientes.mdb", "\\\\?\\C:\\a\\clientes.mdb"},
      {"\\\\?\\UNC\\srv\\share\\\\x.mdb", "\\\\?\\UNC\\srv\\share\\x.mdb"},
  };
  for (const auto& c : cases) EXPECT_EQ(jobs::extended_length_path(c.in), c.out) << c.in;
  // The folder comes to 2 + 30 * 10 = 302 characters, over MAX_PATH's 260, so the paths built on
  // it count as long.
  std::string folder = "D:";
  for (int i = 0; i < 30; ++i) folder += "\\carpeta \xc3\xb1";
  EXPECT_EQ(jobs::extended_length_path(folder + "\\\\clientes.mdb"), "\\\\?\\" + folder + "\\clientes.mdb");
  EXPECT_EQ(jobs::extended_length_path("\\\\srv\\share" + folder.substr(2) + "\\clientes.mdb"),
            "\\\\?\\UNC\\srv\\share" + folder.substr(2) + "\\clientes.mdb");
  EXPECT_EQ(jobs::extended_length_path(folder + "/x/../clientes.mdb"), "\\\\?\\" + folder + "\\clientes.mdb");
}

}  // namespace
