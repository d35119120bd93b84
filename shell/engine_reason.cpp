#include "shell/engine_reason.h"

#include <string_view>

namespace shell {
namespace {

constexpr std::string_view kNewLine = "\r\n";

std::string quoted(const std::string& name) {
  return "\u00ab" + name + "\u00bb";
}

// A path as the user knows it: without the prefix that lets Windows take
// long paths ("\\?\C:\..." as "C:\...", "\\?\UNC\server\..." as "\\server\...").
std::string shown_path(const std::string& path) {
  constexpr std::string_view kUnc = "\\\\?\\UNC\\", kLong = "\\\\?\\";
  if (path.starts_with(kUnc)) return "\\\\" + path.substr(kUnc.size());
  if (path.starts_with(kLong)) return path.substr(kLong.size());
  return path;
}

std::string page_words(int64_t page) {
  return page >= 0 ? " (p\u00e1gina " + std::to_string(page) + ")" : std::string();
}

// The cause in one sentence, from the code and the facts that sharpen it.
std::string reason(const jet::Error& e) {
  const jet::ErrorFacts& f = e.facts();
  switch (e.code()) {
    case jet::ErrorCode::Locked:
      return "la base de datos est\u00e1 en uso por otro usuario.";
    case jet::ErrorCode::ReadOnly:
      if (!f.folder.empty())
        return "la carpeta de la base de datos es de solo lectura y no se puede cambiar.";
      return "la base de datos es de solo lectura y no se puede cambiar.";
    case jet::ErrorCode::Corrupt:
      return "el archivo de la base de datos est\u00e1 da\u00f1ado" + page_words(e.page()) + ".";
    case jet::ErrorCode::NotFound:
      if (!f.field.empty()) return "el campo " + quoted(f.field) + " no existe en la base de datos.";
      if (!f.table.empty())
        return "la tabla o consulta " + quoted(f.table) + " no existe en la base de datos.";
      // The program opened the file at start-up; its name is not found
      // later only when the file is no longer where it was.
      return "el archivo de la base de datos ya no est\u00e1 donde el programa lo abri\u00f3 (se ha movido, "
             "cambiado de nombre o borrado).";
    case jet::ErrorCode::NotSupported:
      if (!f.table.empty())
        return "la base de datos usa en " + quoted(f.table) + " algo que este programa no admite.";
      return "la base de datos usa algo que este programa no admite.";
    case jet::ErrorCode::InvalidArgument:
      if (f.table_changed)
        return "otro usuario ha cambiado la tabla " + quoted(f.table) + " desde que se ley\u00f3.";
      if (!f.referring_table.empty())
        return "hay registros de la tabla " + quoted(f.referring_table) + " que dependen de este" +
               (f.relationship.empty() ? std::string() : " por la relaci\u00f3n " + quoted(f.relationship)) +
               ".";
      if (f.value)
        return "el valor " + quoted(*f.value) +
               (f.field.empty() ? std::string() : " del campo " + quoted(f.field)) + " no es un n\u00famero.";
      // A name that the sources lack, which the query then took for a
      // parameter without a value.
      if (!f.field.empty()) return "el campo " + quoted(f.field) + " no existe en la base de datos.";
      return "la base de datos no acepta la orden.";
    case jet::ErrorCode::Io:
      if (f.flush_failed)
        return "el sistema no pudo guardar en el disco lo escrito en el archivo" +
               (f.system_error != 0 ? " (error del sistema " + std::to_string(f.system_error) + ")"
                                    : std::string()) +
               ".";
      return "el sistema no pudo leer o escribir el archivo" +
             (f.system_error != 0 ? " (error del sistema " + std::to_string(f.system_error) + ")"
                                  : std::string()) +
             ".";
    case jet::ErrorCode::NoCurrentRow:
      return "no hay un registro actual.";
    case jet::ErrorCode::RowDeleted:
      return "otro usuario ha borrado el registro.";
  }
  return "la base de datos devolvi\u00f3 un error.";
}

// What the user can do about it, in one sentence; "" when the text around
// says it already (a failed flush).
std::string remedy(const jet::Error& e) {
  const jet::ErrorFacts& f = e.facts();
  const std::string again = " y vuelva a pulsar \u00abBorrar\u00bb.";
  switch (e.code()) {
    case jet::ErrorCode::Locked:
      if (!f.holders.empty()) return "Cierre Access, o este programa, en ese equipo" + again;
      return "Cierre Access, o este programa, en el equipo que tenga abierta la base de datos" + again;
    case jet::ErrorCode::ReadOnly:
      if (!f.folder.empty())
        return "Pida permiso para crear y modificar archivos en esa carpeta "
               "(pesta\u00f1a \u00abSeguridad\u00bb de sus propiedades)" +
               again;
      return "Desmarque \u00abSolo lectura\u00bb en las propiedades del archivo, o pida permiso para "
             "modificarlo," +
             again;
    case jet::ErrorCode::Corrupt:
      return "Cierre el programa, haga una copia del archivo y rep\u00e1relo con Access (\u00abCompactar y "
             "reparar base de datos\u00bb) antes de volver a usarlo.";
    case jet::ErrorCode::NotFound:
      if (f.field.empty() && f.table.empty())
        return "Cierre el programa, vuelva a poner el archivo en su carpeta y abra de nuevo el programa.";
      return "Compruebe que este archivo es la base de datos de clientes del programa.";
    case jet::ErrorCode::NotSupported:
      if (!f.table.empty())
        return "Revise " + quoted(f.table) + " con Access, o pida ayuda a quien mantiene la base de datos.";
      return "Pida ayuda a quien mantiene la base de datos.";
    case jet::ErrorCode::InvalidArgument:
      if (f.table_changed) return "Cierre el programa y vuelva a abrirlo para que lea la tabla de nuevo.";
      if (!f.referring_table.empty())
        return "Mientras esos registros dependan de \u00e9l, el trabajo no se puede borrar: "
               "rev\u00edselos con Access.";
      if (f.value) return "Corrija ese valor con Access" + again;
      if (!f.field.empty()) return "Compruebe que este archivo es la base de datos de clientes del programa.";
      return "Pida ayuda a quien mantiene la base de datos.";
    case jet::ErrorCode::Io:
      if (f.flush_failed || f.writes_ended) return {};
      return "Compruebe que el disco o la unidad de red sigue disponible y tiene espacio libre," + again;
    case jet::ErrorCode::NoCurrentRow:
      return "Vuelva a pulsar \u00abBorrar\u00bb.";
    case jet::ErrorCode::RowDeleted:
      return "Vuelva a pulsar \u00abBorrar\u00bb para seguir con los dem\u00e1s trabajos.";
  }
  return "Pida ayuda a quien mantiene la base de datos.";
}

std::string holders_words(const std::vector<jet::LockHolder>& holders) {
  std::string s;
  for (const jet::LockHolder& h : holders) {
    if (!s.empty()) s += ", ";
    if (h.computer.empty())
      s += "usuario " + h.user;
    else
      s += h.computer + (h.user.empty() ? std::string() : " (usuario " + h.user + ")");
  }
  return s;
}

}  // namespace

std::string engine_reason_text(const jet::Error& error) {
  const jet::ErrorFacts& f = error.facts();
  std::string s = "Motivo: " + reason(error);
  if (error.code() == jet::ErrorCode::Locked && !f.holders.empty())
    s += std::string(kNewLine) + "En uso por: " + holders_words(f.holders);
  if (error.code() == jet::ErrorCode::ReadOnly && !f.folder.empty())
    s += std::string(kNewLine) + "Carpeta: " + shown_path(f.folder);
  if (!error.file().empty()) s += std::string(kNewLine) + "Archivo: " + shown_path(error.file());
  return s;
}

std::string engine_remedy_text(const jet::Error& error) {
  return remedy(error);
}

}  // namespace shell
