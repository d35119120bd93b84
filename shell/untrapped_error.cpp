#include "shell/untrapped_error.h"

#include <cctype>
#include <new>
#include <string_view>
#include <vector>

#include "jet/error.h"
#include "jobs/view_error.h"
#include "shell/engine_reason.h"

namespace shell {
namespace {

constexpr std::string_view kNewLine = "\r\n";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The one table or query that a select text reads ("select * from TrabaCLI3
// where ..." reads TrabaCLI3), or "" when it reads several or none can be
// told. A plain scan of its words: a quoted text, where "from" could appear,
// stops it.
std::string selected_source(std::string_view select) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < select.size()) {
    while (i < select.size() && is_blank(select[i])) ++i;
    if (i == select.size()) break;
    if (select[i] == '\'' || select[i] == '"') break;
    size_t end = i;
    if (select[i] == '[') {
      end = select.find(']', i);
      if (end == std::string_view::npos) return {};
      ++end;
    } else {
      while (end < select.size() && !is_blank(select[end]) && select[end] != '[') ++end;
    }
    words.push_back(select.substr(i, end - i));
    i = end;
  }
  for (size_t w = 0; w + 1 < words.size(); ++w) {
    if (!same_word(words[w], "from")) continue;
    std::string_view name = words[w + 1];
    const bool more = w + 2 < words.size() && !same_word(words[w + 2], "where") &&
                      !same_word(words[w + 2], "order") && !same_word(words[w + 2], "group");
    if (more || name.find(',') != std::string_view::npos || name.find('(') != std::string_view::npos)
      return {};
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    return std::string(name);
  }
  return {};
}

// The record source as the user knows it: the table its rows come from, else
// the table or query that it names or that its select reads; only a select
// that reads several is called the view's query.
std::string source_words(const jobs::ViewError& e) {
  if (!e.table().empty()) return "la tabla \u00ab" + e.table() + "\u00bb";
  if (e.source().find(' ') == std::string::npos) return "\u00ab" + e.source() + "\u00bb";
  if (const std::string read = selected_source(e.source()); !read.empty()) return "\u00ab" + read + "\u00bb";
  return "la consulta de " + e.view();
}

std::string what_failed(const jobs::ViewError& e) {
  const std::string source = source_words(e);
  switch (e.operation()) {
    case jobs::ViewOperation::Refresh:
      return "No se pudo abrir " + source + " en la base de datos.";
    case jobs::ViewOperation::MoveFirst:
      return "No se pudo pasar al primer registro de " + source + ".";
    case jobs::ViewOperation::MoveLast:
      return "No se pudo pasar al \u00faltimo registro de " + source + ".";
    case jobs::ViewOperation::MoveNext:
      return "No se pudo pasar al siguiente registro de " + source + ".";
    case jobs::ViewOperation::Read:
      return "No se pudo leer el registro actual de " + source + ".";
    case jobs::ViewOperation::Delete:
      return "No se pudo borrar el registro actual de " + source + ".";
  }
  return "Fall\u00f3 una operaci\u00f3n sobre " + source + ".";
}

// After a failed flush, or a write that failed again when tried once more,
// the engine writes nothing more to the file, and what the program already
// did may not be on the disk: the user is told so, and that the next start
// of the program goes on from the file as it is.
bool writes_ended(const std::exception& error) {
  const jet::Error* engine = dynamic_cast<const jet::Error*>(&error);
  if (const auto* view = dynamic_cast<const jobs::ViewError*>(&error))
    engine = view->cause() ? &*view->cause() : nullptr;
  return engine && engine->facts().writes_ended;
}

}  // namespace

std::string untrapped_error_text(const std::exception& error) {
  std::string text;
  if (const auto* view = dynamic_cast<const jobs::ViewError*>(&error)) {
    text = what_failed(*view) + std::string(kNewLine);
    if (view->cause()) {
      text += engine_reason_text(*view->cause());
    } else if (view->fault() == jobs::ViewFault::NoCurrentRow) {
      text += "Motivo: no hay un registro actual.";
    } else {
      text += "Motivo: la vista de datos " + view->view() + " no est\u00e1 abierta.";
    }
  } else if (const auto* engine = dynamic_cast<const jet::Error*>(&error)) {
    text = "No se pudo completar la operaci\u00f3n con la base de datos." + std::string(kNewLine) +
           engine_reason_text(*engine);
  } else if (dynamic_cast<const std::bad_alloc*>(&error)) {
    text = "No se pudo completar la operaci\u00f3n." + std::string(kNewLine) +
           "Motivo: no hay memoria suficiente.";
  } else {
    // Whatever else it says is not the user's language.
    text = "Se produjo un error inesperado en el programa.";
  }
  text += std::string(kNewLine) + std::string(kNewLine);
  if (writes_ended(error))
    text +=
        "Puede que parte de lo ya hecho no haya llegado al disco, y el programa ya no escribir\u00e1 nada "
        "m\u00e1s en el archivo. Cierre el programa y vuelva a abrirlo para seguir.";
  else
    text += "Lo ya hecho se conserva y el programa sigue en marcha.";
  return text;
}

}  // namespace shell
