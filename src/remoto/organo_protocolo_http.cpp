/*
 * Reads one HTTP/1.1 request from a socket into a reusable buffer, splits its request line into
 * views, pulls query, header and JSON values out with small hand-written parsers, and writes the
 * server's responses. After each receive, leer_peticion_http calls the pure evaluar_lectura to
 * decide whether to keep reading, grow the buffer to the announced body size, or stop.
 * parsear_linea_peticion and the text helpers then work on the bytes read. Their views point into
 * the caller's text and live only as long as it does. Every response is built by
 * CabeceraRespuesta, which appends header lines in call order and always ends with Connection:
 * close, so each responder fixes its exact bytes.
 */
#include "remoto/organo_protocolo_http.h"
#include "comun/archivo_regular.h"
#include "comun/texto_ascii.h"
#include "comun/texto_utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ridazer::remoto {
namespace {

// The blank line that ends the header block; it is used to size the request, locate the body and
// bound the header search.
constexpr std::string_view FIN_CABECERAS = "\r\n\r\n";

// Longitud en bytes del espacio en blanco (Unicode White_Space) que empieza en i; 0 si no hay.
std::size_t longitud_espacio(std::string_view s, std::size_t i) {
    // Any position where the bytes do not decode counts as not-space (length 0), so it ends up
    // inside a token.
    char32_t c = 0;
    const std::size_t n = comun::decodificar_utf8(s, i, c);
    return n > 0 && comun::es_espacio_unicode(c) ? n : 0;
}

std::string_view recortar(std::string_view s) { return comun::recortar_espacios_unicode(s); }
std::string_view recortar_inicio(std::string_view s) { return comun::recortar_espacios_unicode_inicio(s); }

// Entero sin signo decimal: '+' opcional y sólo cifras, sin desbordar.
std::optional<std::uint64_t> leer_sin_signo(std::string_view s) {
    // The overflow test before each step rejects a value one digit too long. For example,
    // 18446744073709551616 fails on its last digit 6, because v = 1844674407370955161 is greater
    // than (max - 6) / 10.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned d = static_cast<unsigned>(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

template <class F>
std::optional<F> leer_numero(std::string_view s) {
    // A single leading '+' is stripped here because from_chars does not accept one. "+-1" and
    // "++1" are refused so a second sign cannot slip through.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    F v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    // from_chars accepts "inf" and "nan", so non-finite results are filtered out after a
    // successful parse.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

int valor_hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


}  // namespace

// ---- Lectura ---------------------------------------------------------------

EstadoLectura evaluar_lectura(std::string_view recibido) {
    const std::size_t n = recibido.size();
    // Fewer than four bytes cannot hold the CR LF CR LF terminator, so more input is always
    // needed.
    if (n < 4) return {Completitud::Falta, 0};
    std::size_t fin = recibido.find(FIN_CABECERAS);
    if (fin == std::string_view::npos)
        return {n >= TAMANO_PETICION ? Completitud::CabecerasCortadas : Completitud::Falta, 0};
    std::string_view bloque = recibido.substr(0, fin);
    // The name is searched anywhere in the header block, case-insensitively. The 15 skipped below
    // is the length of "content-length:".
    std::size_t k = buscar_sin_mayusculas(bloque, "content-length:");
    if (k == std::string_view::npos) return {Completitud::Completa, n};
    std::string_view resto = bloque.substr(k + 15);
    std::size_t lf = resto.find('\n');
    if (lf != std::string_view::npos) resto = resto.substr(0, lf);
    if (!resto.empty() && resto.back() == '\r') resto.remove_suffix(1);
    auto largo = leer_sin_signo(recortar(resto));
    // A present but unreadable length stops reading with what arrived; total_esperado is then just
    // the bytes received.
    if (!largo) return {Completitud::Cortar, n};
    if (*largo > TOPE_CUERPO) return {Completitud::Excesiva, 0};
    // Example: a terminator at offset 100 with "Content-Length: 20" gives 100 + 4 + 20 = 124. With
    // n = 110 the result is Falta with 124, and with n = 130 it is Completa with 124, so bytes
    // past the body are ignored.
    std::size_t total = fin + 4 + static_cast<std::size_t>(*largo);
    if (n >= total) return {Completitud::Completa, total};
    return {Completitud::Falta, total};
}

LecturaPeticion leer_peticion_http(plataforma::SocketTcp& conexion, std::string& buffer,
                                   std::chrono::milliseconds plazo_total) {
    using reloj = std::chrono::steady_clock;
    const auto limite_tiempo = reloj::now() + plazo_total;
    // A buffer left large by an earlier big body is released by swapping with an empty string, so
    // one upload does not keep its memory for every later request.
    if (buffer.capacity() > 4 * TAMANO_PETICION) std::string().swap(buffer);
    buffer.assign(TAMANO_PETICION, '\0');
    std::size_t n = 0;
    std::size_t limite = TAMANO_PETICION;
    LecturaPeticion resultado;
    for (;;) {
        if (n >= limite) break;
        auto restante = std::chrono::duration_cast<std::chrono::milliseconds>(limite_tiempo - reloj::now());
        if (restante.count() <= 0) break;
        // Each receive waits at most PLAZO_RECEPCION and never past the overall deadline; a
        // timeout or error (r < 0) ends the loop just like end of stream.
        long r = conexion.recibir_antes_de(buffer.data() + n, limite - n, std::min(PLAZO_RECEPCION, restante));
        if (r == 0) resultado.fin_del_par = true;
        if (r <= 0) break;
        n += static_cast<std::size_t>(r);
        if (n < 4) continue;
        EstadoLectura e = evaluar_lectura(std::string_view(buffer.data(), n));
        if (e.estado == Completitud::Falta) {
            // The buffer grows only to the exact total from evaluar_lectura, and that total is
            // capped by TOPE_CUERPO plus the headers. Writes continue at offset n, so the data
            // already read is kept.
            if (e.total_esperado > limite) {
                limite = e.total_esperado;
                buffer.resize(limite, '\0');
            }
            continue;
        }
        if (e.estado == Completitud::Excesiva) resultado.excesiva = true;
        if (e.estado == Completitud::CabecerasCortadas) resultado.cabeceras_cortadas = true;
        break;
    }
    resultado.bytes = n;
    return resultado;
}

std::optional<PeticionHttp> parsear_linea_peticion(std::string_view recibido) {
    // The whole received text must be valid UTF-8, including headers and body, not only the
    // request line.
    if (!comun::es_utf8_valido(recibido)) return std::nullopt;
    std::string_view linea = recibido;
    std::size_t crlf = recibido.find("\r\n");
    if (crlf != std::string_view::npos) linea = recibido.substr(0, crlf);
    std::string_view tokens[2];
    int cuenta = 0;
    std::size_t i = 0;
    // Tokens are split on any Unicode White_Space and runs of it are skipped. Only the first two
    // tokens are taken, so the protocol version is never examined.
    while (i < linea.size() && cuenta < 2) {
        std::size_t l = longitud_espacio(linea, i);
        if (l > 0) {
            i += l;
            continue;
        }
        std::size_t inicio = i;
        while (i < linea.size() && longitud_espacio(linea, i) == 0) ++i;
        tokens[cuenta++] = linea.substr(inicio, i - inicio);
    }
    if (cuenta < 2) return std::nullopt;
    PeticionHttp p;
    p.metodo = tokens[0];
    p.objetivo = tokens[1];
    p.ruta = p.objetivo.substr(0, p.objetivo.find('?'));
    std::size_t fin = recibido.find(FIN_CABECERAS);
    // The body view is everything after the first terminator, which can include bytes past the
    // announced Content-Length.
    p.cuerpo = fin == std::string_view::npos ? std::string_view{} : recibido.substr(fin + 4);
    return p;
}

// ---- Funciones de texto ------------------------------------------------------

std::string decodificar_url(std::string_view texto) { return comun::utf8_con_reemplazo(decodificar_url_bytes(texto)); }

std::string decodificar_url_bytes(std::string_view texto) {
    std::string bytes;
    bytes.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '%') {
            // An escape needs two more characters and both must be hex digits. Otherwise the '%'
            // is kept literally and the following characters are copied on later iterations.
            // Example: "a%20b+c%zz" decodes to "a b c%zz".
            if (texto.size() - i >= 3) {
                int a = valor_hex(static_cast<unsigned char>(texto[i + 1]));
                int b = valor_hex(static_cast<unsigned char>(texto[i + 2]));
                if (a >= 0 && b >= 0) {
                    bytes.push_back(static_cast<char>(a * 16 + b));
                    i += 2;
                    continue;
                }
            }
            bytes.push_back('%');
        } else if (c == '+') {
            bytes.push_back(' ');
        } else {
            bytes.push_back(c);
        }
    }
    return bytes;
}

std::optional<std::string_view> valor_consulta(std::string_view texto, std::string_view clave) {
    // The key is matched anywhere in the text, not only at a parameter boundary. Callers include
    // the '=' in the key.
    std::size_t k = texto.find(clave);
    if (k == std::string_view::npos) return std::nullopt;
    std::string_view resto = texto.substr(k + clave.size());
    std::size_t fin = resto.find('&');
    if (fin == std::string_view::npos) fin = resto.find(' ');
    return resto.substr(0, fin);
}

std::optional<std::string> texto_parametro(std::string_view peticion, std::string_view clave) {
    // The search is limited to the first line by cutting at the first CR LF; with no CR LF the
    // whole text is searched.
    const auto valor = valor_consulta(peticion.substr(0, peticion.find("\r\n")), clave);
    if (!valor) return std::nullopt;
    return decodificar_url(*valor);
}

std::optional<std::string_view> valor_json_crudo(std::string_view texto, std::string_view clave_json) {
    std::size_t j = texto.find(clave_json);
    if (j == std::string_view::npos) return std::nullopt;
    // Example: with the key "\"angulo\":", the text "\"angulo\": 12.5}" yields "12.5".
    std::string_view resto = recortar_inicio(texto.substr(j + clave_json.size()));
    std::size_t corte = resto.find(',');
    if (corte == std::string_view::npos) corte = resto.find('}');
    if (corte != std::string_view::npos) resto = resto.substr(0, corte);
    return recortar(resto);
}

std::optional<float> valor_parametro(std::string_view texto, std::string_view clave_consulta,
                                     std::string_view clave_json) {
    // A query value that does not parse as a float falls through to the JSON key instead of
    // failing.
    if (auto q = valor_consulta(texto, clave_consulta)) {
        if (auto v = leer_flotante(*q)) return v;
    }
    auto j = valor_json_crudo(texto, clave_json);
    if (!j) return std::nullopt;
    return leer_flotante(*j);
}

std::string colapsar_barras_dobles(std::string_view texto) {
    std::string s;
    s.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        s.push_back(texto[i]);
        // The character after a doubled backslash is skipped, so three backslashes become two: the
        // first pair collapses and the third is copied.
        if (texto[i] == '\\' && i + 1 < texto.size() && texto[i + 1] == '\\') ++i;
    }
    return s;
}

std::optional<double> leer_doble(std::string_view texto) { return leer_numero<double>(texto); }
std::optional<float> leer_flotante(std::string_view texto) { return leer_numero<float>(texto); }

std::optional<std::int64_t> leer_entero(std::string_view texto) {
    bool negativo = false;
    if (!texto.empty() && (texto[0] == '+' || texto[0] == '-')) {
        negativo = texto[0] == '-';
        texto.remove_prefix(1);
    }
    // A first character that is not a digit is rejected here, because from_chars on an unsigned
    // type would read a second sign.
    if (texto.empty() || texto[0] < '0' || texto[0] > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(texto.data(), texto.data() + texto.size(), v);
    if (r.ec != std::errc() || r.ptr != texto.data() + texto.size()) return std::nullopt;
    constexpr auto MAXIMO = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negativo) {
        // The magnitude can go one past INT64_MAX so that -9223372036854775808 maps to the minimum
        // directly, without negating a value that does not fit.
        if (v > MAXIMO + 1) return std::nullopt;
        return v == MAXIMO + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
    }
    if (v > MAXIMO) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::optional<std::uint64_t> leer_natural(std::string_view texto, std::uint64_t maximo) {
    auto v = leer_sin_signo(texto);
    if (!v || *v > maximo) return std::nullopt;
    return v;
}

std::size_t buscar_sin_mayusculas(std::string_view pajar, std::string_view aguja) {
    // An empty needle matches at position 0, which is the same convention as
    // std::string_view::find.
    if (aguja.empty()) return 0;
    if (pajar.size() < aguja.size()) return std::string_view::npos;
    const char primera = comun::minuscula_ascii(aguja[0]);
    for (std::size_t i = 0; i + aguja.size() <= pajar.size(); ++i) {
        if (comun::minuscula_ascii(pajar[i]) != primera) continue;
        std::size_t k = 1;
        while (k < aguja.size() && comun::minuscula_ascii(pajar[i + k]) == comun::minuscula_ascii(aguja[k])) ++k;
        if (k == aguja.size()) return i;
    }
    return std::string_view::npos;
}

std::optional<std::string_view> valor_cabecera(std::string_view texto, std::string_view nombre) {
    std::size_t fin = texto.find(FIN_CABECERAS);
    std::string_view bloque = fin == std::string_view::npos ? texto : texto.substr(0, fin);
    // The search starts after the first newline; a text with no newline has no header lines, so
    // the result is nothing.
    std::size_t pos = bloque.find('\n');  // la primera línea es la de petición
    while (pos != std::string_view::npos) {
        std::size_t inicio = pos + 1;
        pos = bloque.find('\n', inicio);
        std::string_view linea =
            bloque.substr(inicio, pos == std::string_view::npos ? std::string_view::npos : pos - inicio);
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        std::size_t dos_puntos = linea.find(':');
        if (dos_puntos == std::string_view::npos) continue;
        std::string_view n = linea.substr(0, dos_puntos);
        // The lengths must be equal and the match must sit at offset 0, which makes this an exact,
        // case-insensitive name comparison.
        if (n.size() != nombre.size() || buscar_sin_mayusculas(n, nombre) != 0) continue;
        return recortar(linea.substr(dos_puntos + 1));
    }
    return std::nullopt;
}

// ---- Formas de respuesta -------------------------------------------------------

CabeceraRespuesta::CabeceraRespuesta(std::string_view estado) {
    texto_.reserve(256);
    texto_ += "HTTP/1.1 ";
    texto_ += estado;
    texto_ += "\r\n";
}

CabeceraRespuesta& CabeceraRespuesta::con(std::string_view nombre, std::string_view valor) {
    texto_ += nombre;
    texto_ += ": ";
    texto_ += valor;
    texto_ += "\r\n";
    return *this;
}

CabeceraRespuesta& CabeceraRespuesta::con(std::string_view nombre, std::uint64_t valor) {
    // format_int keeps its digits in a temporary that lasts until the end of this full expression,
    // which covers the copy that con makes.
    return con(nombre, std::string_view(fmt::format_int(valor).c_str()));
}

std::string CabeceraRespuesta::terminar() {
    texto_ += "Connection: close\r\n\r\n";
    // texto_ is moved out, so a builder must not be used again after terminar.
    return std::move(texto_);
}

bool CabeceraRespuesta::enviar(plataforma::SocketTcp& conexion, std::string_view cuerpo) {
    const std::string cabecera = terminar();
    const std::string_view partes[] = {cabecera, cuerpo};
    // With an empty body only the header part is handed to the send call.
    return conexion.enviar_partes(std::span<const std::string_view>(partes, cuerpo.empty() ? 1 : 2));
}

namespace {
constexpr std::string_view JSON_UTF8 = "application/json; charset=UTF-8";
constexpr std::string_view JSON_UTF8_MINUSCULAS = "application/json; charset=utf-8";
constexpr std::string_view METODOS_PERMITIDOS = "GET, POST, OPTIONS";
}  // namespace

// Las dos respuestas fijas se arman una vez y no se destruyen nunca: los
// trabajadores del servidor pueden estar enviándolas mientras el proceso sale
// y corre los destructores de los estáticos.
const std::string& respuesta_preflight() {
    // Initialization of a function-local static is thread-safe, so concurrent first calls build
    // the text once.
    static const std::string& r = *new std::string(CabeceraRespuesta()
                                                        .cors()
                                                        .con("Access-Control-Allow-Methods", METODOS_PERMITIDOS)
                                                        .con("Access-Control-Allow-Headers", "Content-Type, Accept")
                                                        .longitud(0)
                                                        .terminar());
    return r;
}

const std::string& respuesta_acuse() {
    static const std::string& r = *new std::string(
        CabeceraRespuesta().tipo(JSON_UTF8).cors().con("Access-Control-Allow-Headers", "Content-Type, Accept").terminar() +
        "{\"status\":\"ok\"}");
    return r;
}

void responder_preflight(plataforma::SocketTcp& conexion) { (void)conexion.enviar_todo(respuesta_preflight()); }
void responder_acuse(plataforma::SocketTcp& conexion) { (void)conexion.enviar_todo(respuesta_acuse()); }

void responder_json(plataforma::SocketTcp& conexion, std::string_view cuerpo) {
    (void)CabeceraRespuesta().tipo(JSON_UTF8).longitud(cuerpo.size()).cors().enviar(conexion, cuerpo);
}

void responder_json_minusculas(plataforma::SocketTcp& conexion, std::string_view cuerpo) {
    (void)CabeceraRespuesta().tipo(JSON_UTF8_MINUSCULAS).longitud(cuerpo.size()).cors().enviar(conexion, cuerpo);
}

void responder_json_con_metodos(plataforma::SocketTcp& conexion, std::string_view cuerpo) {
    (void)CabeceraRespuesta()
        .tipo(JSON_UTF8_MINUSCULAS)
        .longitud(cuerpo.size())
        .cors()
        .con("Access-Control-Allow-Methods", METODOS_PERMITIDOS)
        .con("Access-Control-Allow-Headers", "Content-Type")
        .enviar(conexion, cuerpo);
}

std::string cabecera_archivo_en_cache(std::string_view tipo, std::uint64_t longitud) {
    // Header lines come out in call order, so Cache-Control sits between Content-Length and the
    // CORS line.
    return CabeceraRespuesta().tipo(tipo).longitud(longitud).con("Cache-Control", "public, max-age=86400").cors().terminar();
}

void responder_imagen(plataforma::SocketTcp& conexion, std::string_view tipo, std::string_view bytes) {
    const std::string cabecera = cabecera_archivo_en_cache(tipo, bytes.size());
    const std::string_view partes[] = {cabecera, bytes};
    (void)conexion.enviar_partes(partes);
}

bool enviar_tramo_archivo(plataforma::SocketTcp& conexion, int fd, std::uint64_t desde, std::uint64_t cuantos,
                          std::span<char> bufer) {
    while (cuantos > 0) {
        // The file goes out in chunks no larger than the buffer. With a 65,536-byte buffer and
        // cuantos = 100,000, one read and send covers 65,536 bytes and the next covers 34,464.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(cuantos, bufer.size()));
        if (!comun::leer_exacto(fd, desde, bufer.data(), n)) return false;
        if (!conexion.enviar_todo(std::string_view(bufer.data(), n))) return false;
        desde += n;
        cuantos -= n;
    }
    return true;
}

namespace {
// Una respuesta de error sin cuerpo.
void responder_vacia(plataforma::SocketTcp& conexion, std::string_view estado) {
    (void)CabeceraRespuesta(estado).longitud(0).cors().enviar(conexion);
}
}  // namespace

void responder_no_encontrado(plataforma::SocketTcp& conexion) { responder_vacia(conexion, "404 Not Found"); }

void responder_svg(plataforma::SocketTcp& conexion, std::string_view svg) {
    // Dos escrituras: la cabecera y después el documento.
    (void)CabeceraRespuesta().tipo("image/svg+xml; charset=utf-8").longitud(svg.size()).cors().enviar(conexion);
    (void)conexion.enviar_todo(svg);
}

void responder_demasiado_grande(plataforma::SocketTcp& conexion) { responder_vacia(conexion, "413 Payload Too Large"); }

void responder_cabeceras_demasiado_grandes(plataforma::SocketTcp& conexion) {
    responder_vacia(conexion, "431 Request Header Fields Too Large");
}

std::string json_fallo(std::string_view texto) {
    nlohmann::ordered_json j;
    j["ok"] = false;
    j["error"] = std::string(texto);
    // The replace handler writes invalid UTF-8 in the error text as U+FFFD instead of throwing.
    // ordered_json keeps "ok" before "error".
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ridazer::remoto
