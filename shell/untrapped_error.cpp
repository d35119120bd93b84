#include "shell/untrapped_error.h"

#include <string_view>

#include "jet/error.h"
#include "jobs/view_error.h"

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

std::string reason(jet::ErrorCode code) {
  switch (code) {
    case jet::ErrorCode::Locked:
      return "la base de datos est\u00e1 en uso por otro usuario.";
    case jet::ErrorCode::ReadOnly:
      return "la base de datos es de solo lectura y no se puede cambiar.";
    case jet::ErrorCode::Corrupt:
      return "el archivo de la base de datos est\u00e1 da\u00f1ado.";
    case jet::ErrorCode::NotFound:
      return "la tabla, la consulta o el campo no existe en la base de datos.";
    case jet::ErrorCode::NotSupported:
      return "la base de datos usa algo que este programa no admite.";
    case jet::ErrorCode::InvalidArgument:
      return "la base de datos no acepta la orden.";
    case jet::ErrorCode::Io:
      return "el sistema no pudo leer o escribir el archivo.";
    case jet::ErrorCode::RowDeleted:
      return "otro usuario ha borrado el registro.";
    default:
      return std::string("la base de datos devolvi\u00f3 un error (") + jet::to_string(code) + ").";
  }
}

std::string engine_facts(const jet::Error& e) {
  std::string s = std::string("Motivo: ") + reason(e.code());
  if (!e.file().empty()) s += std::string(kNewLine) + "Archivo: " + e.file();
  if (!e.detail().empty()) {
    s += std::string(kNewLine) + "Detalle: " + e.detail();
    if (e.page() >= 0) s += " (p\u00e1gina " + std::to_string(e.page()) + ")";
  }
  return s;
}

}  // namespace

std::string untrapped_error_text(const std::exception& error) {
  std::string text;
  if (const auto* view = dynamic_cast<const jobs::ViewError*>(&error)) {
    text = what_failed(*view) + std::string(kNewLine);
    if (view->cause()) {
      text += engine_facts(*view->cause());
    } else if (view->fault() == jobs::ViewFault::NoCurrentRow) {
      text += "Motivo: no hay un registro actual.";
    } else {
      text += "Motivo: la vista de datos " + view->view() + " no est\u00e1 abierta.";
    }
  } else if (const auto* engine = dynamic_cast<const jet::Error*>(&error)) {
    text = "No se pudo completar la operaci\u00f3n con la base de datos." + std::string(kNewLine) +
           engine_facts(*engine);
  } else {
    text = "Se produjo un error inesperado: " + std::string(error.what());
  }
  text += std::string(kNewLine) + std::string(kNewLine) +
          "Lo ya hecho se conserva y el programa sigue en marcha.";
  return text;
}

}  // namespace shell
