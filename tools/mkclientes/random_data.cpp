#include "tools/mkclientes/random_data.h"

#include <array>
#include <string_view>

#include "jet/data/dates.h"

namespace mkclientes {
namespace {

template <size_t N>
const char* pick(Random& r, const std::array<const char*, N>& a) {
  return a[static_cast<size_t>(r.range(0, static_cast<int64_t>(N) - 1))];
}

constexpr std::array<const char*, 24> kFirst = {
    "María", "José",   "Lucía", "Raúl",   "Óscar",    "Begoña", "Inés",  "Iván",
    "Sofía", "Héctor", "Rocío", "Ramón",  "Asunción", "Germán", "Belén", "Amparo",
    "Pilar", "Rubén",  "Jesús", "Mónica", "Ángel",    "Nuria",  "Íñigo", "Concepción"};
constexpr std::array<const char*, 22> kSurname = {
    "Fernández", "Pérez", "Gómez",     "Rodríguez",  "Martín", "Vázquez", "Márquez", "Ordóñez",
    "Navarro",   "Durán", "Sánchez",   "Echevarría", "Güell",  "Castaño", "Suárez",  "Jiménez",
    "Álvarez",   "Ruiz",  "Domínguez", "Gutiérrez",  "Peña",   "Muñoz"};
constexpr std::array<const char*, 8> kTrade = {"Fontanería",   "Talleres",   "Reformas", "Climatización",
                                               "Electricidad", "Cerrajería", "Pinturas", "Carpintería"};
constexpr std::array<const char*, 5> kFirmSuffix = {"", " S.L.", " S.A.", " y Cía.", " Hermanos"};
constexpr std::array<const char*, 15> kCodes = {"REV-ANUAL", "ELEC", "CERR", "CALD", "AVERÍA",
                                                "OBRA",      "PINT", "Ñ-01", "AA",   "INST",
                                                "FONT",      "MANT", "PRES", "REP",  "REV"};
constexpr std::array<const char*, 12> kJobs = {"Revisión anual de caldera",
                                               "Cambio de bombín y cerradura",
                                               "Sustitución de grifería en baño",
                                               "Desatasco de bajante comunitaria",
                                               "Reparación de avería en cuadro eléctrico",
                                               "Instalación de aire acondicionado (split 3x1)",
                                               "Pintura de fachada, 2ª mano",
                                               "Presupuesto de reforma de cocina",
                                               "Impermeabilización de terraza",
                                               "Sustitución de termo eléctrico 80 l",
                                               "Revisión de extintores y BIE",
                                               "Mantenimiento preventivo trimestral"};
constexpr std::array<const char*, 10> kNotes = {
    "Llaves en la conserjería (señora Pilar).",        "Pago al contado. No admite tarjeta.",
    "Acceso por la calle de atrás, junto al almacén.", "Atención: perro suelto en el jardín.",
    "El cliente pide que se llame antes de ir.",       "Portero automático averiado; preguntar en el bajo.",
    "Revisar también la instalación del ático.",       "Factura a nombre de la comunidad de propietarios.",
    "Horario de mañana únicamente, de 8 a 14 h.",      "Presupuesto aceptado por teléfono el lunes."};

}  // namespace

uint64_t Random::next() {
  // splitmix64
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int64_t Random::range(int64_t lo, int64_t hi) {
  const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
  return lo + static_cast<int64_t>(next() % span);
}

std::string client_name(Random& r) {
  if (r.chance(25)) return std::string(pick(r, kTrade)) + " " + pick(r, kSurname) + pick(r, kFirmSuffix);
  return std::string(pick(r, kFirst)) + " " + pick(r, kSurname) + " " + pick(r, kSurname);
}

std::string client_status(Random& r) {
  const int64_t x = r.range(1, 100);
  if (x <= 70) return "A";
  if (x <= 80) return "B";
  if (x <= 88) return "I";
  if (x <= 95) return "N";
  return "X";
}

std::string job_code(Random& r) {
  return pick(r, kCodes);
}

std::string job_description(Random& r) {
  std::string d = pick(r, kJobs);
  if (r.chance(45)) d += " · pedido nº " + std::to_string(r.range(1, 9999));
  return d;
}

std::optional<std::string> note(Random& r, int null_percent, int long_percent) {
  if (r.chance(null_percent)) return std::nullopt;
  const int64_t x = r.range(1, 100);
  if (x <= 12) return std::string();
  std::string s = pick(r, kNotes);
  if (x <= 100 - long_percent - 15) {
    if (r.chance(40)) s += std::string(r.chance(50) ? "\r\n" : " ") + pick(r, kNotes);
    return s;
  }
  // Medium notes stay in a long-value row; long ones need a chain of them.
  const size_t target = x <= 100 - long_percent ? static_cast<size_t>(r.range(150, 900))
                                                : static_cast<size_t>(r.range(2500, 7000));
  while (s.size() < target) s += std::string(r.chance(30) ? "\r\n" : " ") + pick(r, kNotes);
  return s;
}

double date_between(Random& r, int first_year, int last_year, int midnight_percent) {
  const auto a = static_cast<int64_t>(jet::jet_date(first_year, 1, 1));
  const auto b = static_cast<int64_t>(jet::jet_date(last_year, 12, 31));
  const auto day = static_cast<double>(r.range(a, b));
  if (r.chance(midnight_percent)) return day;
  return day + static_cast<double>(r.range(0, 86399)) / 86400.0;
}

int64_t amount(Random& r) {
  const int64_t x = r.range(1, 100);
  if (x <= 5) return 0;
  int64_t units = r.chance(70) ? r.range(100, 500000) * 100 : r.range(10000, 50000000);
  if (x <= 10) units = -units / 10;
  return units;
}

}  // namespace mkclientes
