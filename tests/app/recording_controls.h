// Stand-ins for the controls that the job handlers reach, recording every
// operation the handlers make on them (flags, moves, counts, deletions, text
// box reads, record sources, refreshes, message boxes) in one log, in order.
// Data1 holds client-job rows given by the test; Data2 selects from a small
// list of jobs by the parameter values of its record source, as the engine
// would for the row job selection.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "jet/data/value.h"
#include "jobs/data_view.h"
#include "jobs/job_follow_up.h"
#include "tests/app/fakes.h"

namespace apptest {

class RecordingView;

// What `view.Recordset()` hands out: every call is logged as "Data1.EOF" etc.
class RecordingRecordset {
 public:
  explicit RecordingRecordset(RecordingView& v) : v_(v) {}
  bool Eof() const;
  bool Bof() const;
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  int32_t RecordCount() const;
  void Delete();

 private:
  RecordingView& v_;
};

// A parameter value as the log shows it: L:12 (Long), D:12.5 (Double), T:AV.
inline std::string value_text(const jet::Value& v) {
  if (v.null) return "NULL";
  switch (v.type) {
    case jet::ColumnType::Long:
      return "L:" + std::to_string(v.i);
    case jet::ColumnType::Double:
      return "D:" + std::to_string(v.d);
    case jet::ColumnType::Text:
      return "T:" + v.s;
    default:
      return "?";
  }
}

inline std::string selection_text(const jobs::Selection& s) {
  std::string out = s.text;
  for (const jobs::Parameter& p : s.parameters) out += " [" + p.name + value_text(p.value) + "]";
  return out;
}

class RecordingView {
 public:
  RecordingView(std::string name, Log& log) : name_(std::move(name)), log_(log) {}

  // How many rows a refresh of `source` yields (set by the test).
  std::function<size_t(const jobs::Selection&)> rows_for = [](const jobs::Selection&) { return size_t{0}; };
  // Called once the view stands on a row (1-based) or on none (0), before
  // Reposition: the test fills the bound boxes here.
  std::function<void(size_t)> on_row;
  // Raised after every refresh and move, as the product's data view does.
  std::function<void()> on_reposition;
  // Called for Delete of row n (1-based); may throw to refuse it.
  std::function<void(const jobs::Selection&, size_t)> on_delete;
  // An operation ("Refresh", "Delete", ...) that throws on its n-th call.
  std::map<std::string, int> fail_at;

  void SetRecordSource(jobs::Selection s) {
    log("RecordSource=" + selection_text(s));
    source_ = std::move(s);
  }
  const jobs::Selection& RecordSource() const { return source_; }
  void Refresh() {
    log("Refresh");
    size_ = rows_for(source_);
    pos_ = size_ ? 1 : 0;
    seen_ = pos_;
    changed();
  }
  RecordingRecordset Recordset() { return RecordingRecordset(*this); }

  bool eof() const { return size_ == 0 || pos_ > size_; }
  bool bof() const { return pos_ == 0; }
  size_t position() const { return pos_; }

 private:
  friend class RecordingRecordset;

  void log(const std::string& op) {
    log_.push_back(name_ + "." + op);
    const std::string key = op.substr(0, op.find('='));
    auto it = fail_at.find(key);
    if (it != fail_at.end() && --it->second == 0)
      throw jet::Error(jet::ErrorCode::Locked, "fake.mdb", name_ + "." + key + " refused");
  }
  void changed() {
    if (on_row) on_row(eof() || bof() ? 0 : pos_);
    if (on_reposition) on_reposition();
  }
  void move(const std::string& op, size_t to) {
    log(op);
    if (size_ == 0 || (op == "MoveNext" && eof())) throw std::logic_error(name_ + "." + op + " with no row");
    pos_ = to;
    seen_ = std::max(seen_, std::min(pos_, size_));
    changed();
  }

  std::string name_;
  Log& log_;
  jobs::Selection source_{""};
  size_t size_ = 0, pos_ = 0, seen_ = 0;
};

inline bool RecordingRecordset::Eof() const {
  v_.log("EOF");
  return v_.eof();
}
inline bool RecordingRecordset::Bof() const {
  v_.log("BOF");
  return v_.bof();
}
inline void RecordingRecordset::MoveFirst() {
  v_.move("MoveFirst", 1);
}
inline void RecordingRecordset::MoveLast() {
  v_.move("MoveLast", v_.size_);
}
inline void RecordingRecordset::MoveNext() {
  v_.move("MoveNext", v_.pos_ + 1);
}
inline int32_t RecordingRecordset::RecordCount() const {
  v_.log("RecordCount");
  return static_cast<int32_t>(v_.seen_);
}
inline void RecordingRecordset::Delete() {
  v_.log("Delete");
  if (v_.on_delete) v_.on_delete(v_.source_, v_.pos_);
}

// A bound text box whose every read is logged as "Text1(i)".
class RecordingBox {
 public:
  RecordingBox(int index, Log& log) : index_(index), log_(log) {}
  const std::string& Text() const {
    log_.push_back("Text1(" + std::to_string(index_) + ")");
    return text_;
  }
  std::string text_;

 private:
  int index_;
  Log& log_;
};

class RecordingBoxes {
 public:
  explicit RecordingBoxes(Log& log)
      : boxes_{RecordingBox(0, log), RecordingBox(1, log), RecordingBox(2, log)} {}
  RecordingBox& operator()(int i) { return boxes_.at(static_cast<size_t>(i)); }

 private:
  std::vector<RecordingBox> boxes_;
};

// The shape of jobs::Controls, over the recording stand-ins.
struct RecordingControls {
  RecordingView& Data1;
  RecordingView& Data2;
  RecordingBoxes& Text1;
  std::function<void(std::string_view)> MsgBox;
};

// A whole window over the stand-ins: Data1 yields `client_jobs` (as the
// texts its bound boxes show) for any record source, Data2 selects from
// `jobs` by the values of the row job selection, and Data1's Reposition runs
// the product's follow-up. Deleting through Data2 marks the job deleted.
struct RecordingWindow {
  struct ShownRow {
    std::string clicod, codtra;
  };
  struct Job {
    int64_t codcli;
    std::string codtra;
    bool deleted = false;
  };

  Log log;
  std::vector<ShownRow> client_jobs;
  std::vector<Job> jobs;
  std::vector<std::string> messages;
  RecordingView Data1{"Data1", log}, Data2{"Data2", log};
  RecordingBoxes Text1{log};
  RecordingControls controls{Data1, Data2, Text1, [this](std::string_view m) {
                               log.push_back("MsgBox " + std::string(m));
                               messages.emplace_back(m);
                             }};

  RecordingWindow() {
    Data1.rows_for = [this](const jobs::Selection&) { return client_jobs.size(); };
    Data1.on_row = [this](size_t row) {
      Text1(0).text_ = row ? client_jobs[row - 1].clicod : "";
      Text1(1).text_ = row ? client_jobs[row - 1].codtra : "";
    };
    Data1.on_reposition = [this] { jobs::Data1_Reposition(controls); };
    Data2.rows_for = [this](const jobs::Selection& s) { return matches(s).size(); };
    Data2.on_delete = [this](const jobs::Selection& s, size_t row) {
      jobs[matches(s).at(row - 1)].deleted = true;
    };
  }

  // The jobs left that the selection yields, by index into `jobs`.
  std::vector<size_t> matches(const jobs::Selection& s) const {
    std::vector<size_t> out;
    if (s.parameters.size() != 2) return out;
    const jet::Value& code = s.parameters[0].value;
    for (size_t i = 0; i < jobs.size(); ++i) {
      const Job& j = jobs[i];
      const bool same_code =
          code.type == jet::ColumnType::Long ? j.codcli == code.i : static_cast<double>(j.codcli) == code.d;
      if (!j.deleted && same_code && j.codtra == s.parameters[1].value.s) out.push_back(i);
    }
    return out;
  }
};

}  // namespace apptest
