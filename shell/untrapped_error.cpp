#include "shell/untrapped_error.h"

#include <new>
#include <string_view>

#include "jet/error.h"
#include "jobs/view_error.h"
#include "shell/engine_reason.h"

namespace shell {
namespace {

constexpr std::string_view kNewLine = "\r\n";

// The record source as the user knows it: the table its rows come from, else
// a table or query by its name, else (a select text) the view's query.
std::string source_words(const jobs::ViewError& e) {
  if (!e.table().empty()) return "la tabla \u00ab" + e.table() + "\u00bb";
  if (e.source().find(' ') == std::string::npos) return "\u00ab" + e.source() + "\u00bb";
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

// After a failed flush the engine writes nothing more to the file, and what
// the program already did may not be on the disk: the user is told so, and
// that the next start of the program goes on from the file as it is.
bool flush_failed(const std::exception& error) {
  const jet::Error* engine = dynamic_cast<const jet::Error*>(&error);
  if (const auto* view = dynamic_cast<const jobs::ViewError*>(&error))
    engine = view->cause() ? &*view->cause() : nullptr;
  return engine && engine->facts().flush_failed;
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
  if (flush_failed(error))
    text +=
        "Puede que parte de lo ya hecho no haya llegado al disco, y el programa ya no escribir\u00e1 nada "
        "m\u00e1s en el archivo. Cierre el programa y vuelva a abrirlo para seguir.";
  else
    text += "Lo ya hecho se conserva y el programa sigue en marcha.";
  return text;
}

}  // namespace shell
