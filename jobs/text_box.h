// A text box bound one way to a data view: the view writes the current row's
// value into it, the handlers read its Text. Nothing flows back to the row.
#pragma once

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace jobs {

class TextBox {
 public:
  // What the box shows, UTF-8.
  const std::string& Text() const { return text_; }

  // Called by the data view it is bound to.
  void show(std::string text) {
    text_ = std::move(text);
    if (on_show_) on_show_(text_);
  }
  // Lets a platform mirror the text into a real control.
  void on_show(std::function<void(const std::string&)> fn) { on_show_ = std::move(fn); }

 private:
  std::string text_;
  std::function<void(const std::string&)> on_show_;
};

// A control array of text boxes reached by index, as Text1(0) .. Text1(N-1).
template <size_t N>
class TextBoxArray {
 public:
  TextBox& operator()(int index) { return boxes_.at(checked(index)); }
  const TextBox& operator()(int index) const { return boxes_.at(checked(index)); }
  static constexpr int size() { return static_cast<int>(N); }

 private:
  static size_t checked(int index) {
    if (index < 0 || index >= static_cast<int>(N)) throw std::out_of_range("control array index");
    return static_cast<size_t>(index);
  }
  std::array<TextBox, N> boxes_;
};

}  // namespace jobs
