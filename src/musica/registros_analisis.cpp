/*
 * Turns AcordePaso and SeccionPaso lists into compact JSON and reads them back. Reading has two
 * stages. leer_lista parses the whole text once, with a callback that tracks nesting to catch a
 * repeated own key inside an element. leer_elementos then applies the per-element reader, which
 * uses campos to get fields by position or by key and checks each type. The first failure ends the
 * read, and its text is returned.
 */
#include "musica/registros_analisis.h"

#include <array>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "comun/numeros_json.h"

namespace ridazer::musica {

using json = nlohmann::json;

namespace {

constexpr const char* ACORDE = "struct AcordePaso";
constexpr const char* SECCION = "struct SeccionPaso";

// Spanish type names for error messages; integer and unsigned share the name "entero".
std::string nombre_tipo(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "booleano";
        case json::value_t::string: return "texto";
        case json::value_t::array: return "arreglo";
        case json::value_t::object: return "objeto";
        case json::value_t::number_float: return "número decimal";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "entero";
        default: return "valor";
    }
}

comun::Fallo tipo_no_valido(const json& v, std::string_view esperado) {
    return comun::Fallo("tipo no válido: " + nombre_tipo(v) + ", se esperaba " + std::string(esperado));
}

// Any JSON number is accepted, read as a double and narrowed to float, so 3 becomes 3.0f.
comun::Resultado<float> leer_t(const json& v) {
    if (!v.is_number()) return tipo_no_valido(v, "un número");
    return static_cast<float>(v.get<double>());
}

comun::Resultado<std::string> leer_texto(const json& v) {
    if (!v.is_string()) return tipo_no_valido(v, "un texto");
    return v.get<std::string>();
}

// Los valores de los campos de un elemento, en el orden de sus nombres: por
// posición o por clave. Nada (con el texto) si el elemento no sirve.
template <std::size_t N>
comun::Resultado<std::array<const json*, N>> campos(const json& v, const std::array<const char*, N>& nombres,
                                                    const char* registro) {
    // The pointers point into v, so they are valid only while the caller's JSON value lives.
    std::array<const json*, N> r{};
    if (v.is_array()) {
        // The array form needs exactly N values. For example, a two-value acorde gives "longitud
        // no válida 2, se esperaba struct AcordePaso with 3 elements".
        if (v.size() != N)
            return comun::Fallo("longitud no válida " + std::to_string(v.size()) + ", se esperaba " + registro +
                                " with " + std::to_string(N) + " elements");
        for (std::size_t i = 0; i < N; ++i) r[i] = &v[i];
        return r;
    }
    if (!v.is_object()) return tipo_no_valido(v, registro);
    // Keys not in nombres are ignored, and the first missing name, in nombres order, is the one
    // reported.
    for (std::size_t i = 0; i < N; ++i) {
        auto it = v.find(nombres[i]);
        if (it == v.end()) return comun::Fallo(std::string("falta el campo `") + nombres[i] + "` de " + registro);
        r[i] = &*it;
    }
    return r;
}

// Lee el texto como un solo valor JSON y anota la primera clave propia del
// registro repetida dentro de un elemento de la lista.
comun::Resultado<json> leer_lista(std::string_view texto, std::initializer_list<const char*> claves,
                                  const char* registro) {
    // A stack of 'o' (object) and 'a' (array) entries for the open containers. The pair a,o at
    // depth 2 marks an element object directly inside the top-level list.
    std::vector<char> abiertos;
    std::set<std::string> vistas;
    std::optional<std::string> repetida;
    auto vigilar = [&](int, json::parse_event_t suceso, json& valor) {
        switch (suceso) {
            case json::parse_event_t::object_start:
                abiertos.push_back('o');
                // The seen keys reset at each depth-2 object, so repeats are counted per element,
                // not across the list.
                if (abiertos.size() == 2) vistas.clear();
                break;
            case json::parse_event_t::array_start: abiertos.push_back('a'); break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!abiertos.empty()) abiertos.pop_back();
                break;
            case json::parse_event_t::key:
                // Keys at deeper levels and foreign keys are never tracked, so they may repeat
                // freely.
                if (abiertos.size() == 2 && abiertos[0] == 'a' && abiertos[1] == 'o' && valor.is_string()) {
                    const std::string& k = valor.get_ref<const std::string&>();
                    for (const char* propia : claves)
                        if (k == propia && !vistas.insert(k).second && !repetida)
                            repetida = "campo `" + k + "` repetido en " + registro;
                }
                break;
            default: break;
        }
        // Returning true keeps every parsed value; the callback only watches.
        return true;
    };
    json v;
    try {
        // json::parse reads the entire range, so trailing non-JSON text makes it throw, and the
        // exception becomes a failure below.
        v = json::parse(texto.begin(), texto.end(), vigilar);
    } catch (const json::exception& e) {
        return comun::Fallo(std::string("JSON no válido: ") + e.what());
    }
    // A repeated key is reported before the top-level type is checked.
    if (repetida) return comun::Fallo(*repetida);
    if (!v.is_array()) return tipo_no_valido(v, std::string("una lista de ") + registro);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- escritura

void serializar_acorde_paso(const AcordePaso& p, std::string& s) {
    // No whitespace is written anywhere, matching the stored column format.
    s += "{\"t\":";
    s += comun::json_flotante(p.t);
    s += ",\"c\":";
    comun::escribir_texto_json(s, p.c);
    s += ",\"pc\":[";
    for (std::size_t i = 0; i < p.pc.size(); ++i) {
        if (i) s += ',';
        // std::to_string writes each class as a decimal number.
        s += std::to_string(p.pc[i]);
    }
    s += "]}";
}

void serializar_seccion_paso(const SeccionPaso& p, std::string& s) {
    s += "{\"t\":";
    s += comun::json_flotante(p.t);
    s += ",\"s\":";
    comun::escribir_texto_json(s, p.s);
    s += '}';
}

namespace {
// Writes the elements comma-separated with the given writer; an empty vector gives "[]".
template <class T, class F>
std::string lista(const std::vector<T>& pasos, F escribir) {
    std::string s = "[";
    for (std::size_t i = 0; i < pasos.size(); ++i) {
        if (i) s += ',';
        escribir(pasos[i], s);
    }
    s += ']';
    return s;
}
}  // namespace

std::string serializar_lista_acordes(const std::vector<AcordePaso>& pasos) {
    return lista(pasos, serializar_acorde_paso);
}
std::string serializar_lista_secciones(const std::vector<SeccionPaso>& pasos) {
    return lista(pasos, serializar_seccion_paso);
}

// ---------------------------------------------------------------- lectura

comun::Resultado<std::vector<std::uint8_t>> leer_lista_clases(const json& v) {
    if (!v.is_array()) return tipo_no_valido(v, "una lista de clases de altura");
    std::vector<std::uint8_t> r;
    r.reserve(v.size());
    for (const json& e : v) {
        // Floats such as 4.0 are rejected, because neither integer test accepts them.
        const bool en_rango = (e.is_number_unsigned() && e.get<std::uint64_t>() <= 255) ||
                              (e.is_number_integer() && e.get<std::int64_t>() >= 0 && e.get<std::int64_t>() <= 255);
        if (!en_rango) {
            // An out-of-range integer, such as 300 or -1, names its value; any other type names
            // its type.
            if (e.is_number_integer()) return comun::Fallo("valor no válido: " + e.dump() + ", se esperaba u8 (0 a 255)");
            return tipo_no_valido(e, "u8 (0 a 255)");
        }
        r.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
    }
    return r;
}

comun::Resultado<AcordePaso> leer_acorde_paso(const json& v) {
    // The order t, c, pc is also the positional order used by the array form.
    auto c = campos<3>(v, {"t", "c", "pc"}, ACORDE);
    if (!c.ok()) return comun::Fallo(c.error());
    auto t = leer_t(*(*c)[0]);
    if (!t.ok()) return comun::Fallo(t.error());
    auto nombre = leer_texto(*(*c)[1]);
    if (!nombre.ok()) return comun::Fallo(nombre.error());
    auto clases = leer_lista_clases(*(*c)[2]);
    if (!clases.ok()) return comun::Fallo(clases.error());
    return AcordePaso{*t, std::move(nombre).valor(), std::move(clases).valor()};
}

comun::Resultado<SeccionPaso> leer_seccion_paso(const json& v) {
    auto c = campos<2>(v, {"t", "s"}, SECCION);
    if (!c.ok()) return comun::Fallo(c.error());
    auto t = leer_t(*(*c)[0]);
    if (!t.ok()) return comun::Fallo(t.error());
    auto nombre = leer_texto(*(*c)[1]);
    if (!nombre.ok()) return comun::Fallo(nombre.error());
    return SeccionPaso{*t, std::move(nombre).valor()};
}

namespace {
template <class T, class F>
comun::Resultado<std::vector<T>> leer_elementos(const json& arreglo, F leer) {
    // Elements are read in order, and the first bad one aborts the list with its message, which
    // does not include the element's index.
    std::vector<T> r;
    r.reserve(arreglo.size());
    for (const json& e : arreglo) {
        auto paso = leer(e);
        if (!paso.ok()) return comun::Fallo(paso.error());
        r.push_back(std::move(paso).valor());
    }
    return r;
}
}  // namespace

comun::Resultado<std::vector<AcordePaso>> leer_lista_acordes(std::string_view texto) {
    // The keys passed here match the names campos looks up, so duplicate detection covers exactly
    // the fields that are read.
    auto v = leer_lista(texto, {"t", "c", "pc"}, ACORDE);
    if (!v.ok()) return comun::Fallo(v.error());
    return leer_elementos<AcordePaso>(*v, leer_acorde_paso);
}

comun::Resultado<std::vector<SeccionPaso>> leer_lista_secciones(std::string_view texto) {
    auto v = leer_lista(texto, {"t", "s"}, SECCION);
    if (!v.ok()) return comun::Fallo(v.error());
    return leer_elementos<SeccionPaso>(*v, leer_seccion_paso);
}

}  // namespace ridazer::musica
