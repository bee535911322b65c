/*
 * Builds the library's view of the optical drive. It lists the drives, turns a raw TOC buffer into
 * tracks with block addresses and durations, or falls back to a fixed eight-track demo disc, and
 * writes the resulting state as compact JSON by hand. leer_estado_lector_cd picks the first drive
 * and fills its TOC through recorrer_toc or toc_disco_virtual. serializar_estado_cd then walks
 * EstadoLectorCd, TocCd and PistaCd through small append helpers. Nothing is kept between calls;
 * each call works only on the UnidadesOpticas it receives.
 */
#include "biblioteca/vertebra_optica_cd.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "comun/numeros_json.h"

namespace ridazer::biblioteca {
namespace {

using plataforma::BufferToc;

// Red Book timing: one minute is 60 × 75 = 4,500 blocks, which lba_de and the virtual disc both
// rely on.
constexpr std::uint32_t BLOQUES_POR_SEGUNDO = 75;
// El área de audio empieza a los dos segundos (00:02:00).
constexpr std::int64_t BLOQUES_PREVIOS = 150;

// ASCII-only uppercase, so 'd' becomes 'D' and any other byte passes through unchanged.
char mayuscula(char letra) {
    return (letra >= 'a' && letra <= 'z') ? static_cast<char>(letra - 'a' + 'A') : letra;
}

// No bounds check here; callers must keep k + 1 below plataforma::ENTRADAS_TOC.
const std::uint8_t* entrada_toc(const BufferToc& toc, std::size_t k) {
    return toc.data() + plataforma::BYTES_CABECERA_TOC + k * plataforma::BYTES_ENTRADA_TOC;
}

// Dirección lógica de bloque de una entrada (M × 4.500 + S × 75 + F − 150), al menos 0.
std::uint32_t lba_de(const std::uint8_t* e) {
    // Bytes 5, 6 and 7 are minute, second and frame, summed in 64 bits. For example, 03:34:32
    // gives 13,500 + 2,550 + 32 − 150 = 15,932, and 00:02:00 gives 0. Anything before 00:02:00
    // clamps to 0 instead of going negative.
    const std::int64_t lba = std::int64_t{e[5]} * 60 * BLOQUES_POR_SEGUNDO + std::int64_t{e[6]} * BLOQUES_POR_SEGUNDO +
                             std::int64_t{e[7]} - BLOQUES_PREVIOS;
    return lba > 0 ? static_cast<std::uint32_t>(lba) : 0;
}

struct PistaVirtual {
    float duracion;
    const char* titulo;
    const char* artista;
};

// El disco de demostración: títulos e intérpretes propios de este archivo.
constexpr std::array<PistaVirtual, 8> DISCO_VIRTUAL = {{
    {212.0f, "01. Farolito de Papel Dorado", "Orquesta Típica del Archivo Zevovav"},
    {198.5f, "02. Milonga para un Reloj Parado", "Cuarteto del Farol Sereno"},
    {340.2f, "03. Bandoneón en la Bruma de Marzo", "Orquesta Típica del Archivo Zevovav"},
    {152.0f, "04. Vals de las Baldosas Flojas", "Trío Baldosa Floja"},
    {168.4f, "05. Tinta, Adoquín y Luna", "Sexteto Pasta & Oro"},
    {145.0f, "06. El Tranvía de las Once y Cuarto", "Cuarteto del Farol Sereno"},
    {204.0f, "07. Candombe de Azotea Sur", "Conjunto Azotea Sur"},
    {270.0f, "08. Madrugada en Pasta y Oro", "Sexteto Pasta & Oro"},
}};

// letra reuses this to write a single char as a one-character JSON text, as drive letters appear
// in the output.
void texto(std::string& s, std::string_view t) { comun::escribir_texto_json(s, t); }

void letra(std::string& s, char l) { texto(s, std::string_view(&l, 1)); }

// ,"nombre":"valor"
void campo_texto(std::string& s, std::string_view nombre, std::string_view valor) {
    s += ",\"";
    s += nombre;
    s += "\":";
    texto(s, valor);
}

// Keys follow the struct's field order; a missing ISRC is written as null rather than omitted.
void escribir_pista(std::string& s, const PistaCd& p) {
    s += "{\"numero\":";
    s += fmt::format_int(p.numero).c_str();
    s += ",\"es_audio\":";
    s += p.es_audio ? "true" : "false";
    s += ",\"lba_inicio\":";
    s += fmt::format_int(p.lba_inicio).c_str();
    s += ",\"lba_fin\":";
    s += fmt::format_int(p.lba_fin).c_str();
    s += ",\"duracion_segundos\":";
    s += comun::json_flotante(p.duracion_segundos);
    campo_texto(s, "titulo", p.titulo);
    campo_texto(s, "artista", p.artista);
    if (p.isrc) campo_texto(s, "isrc", *p.isrc);
    else s += ",\"isrc\":null";
    s += '}';
}

void escribir_toc(std::string& s, const TocCd& t) {
    s += "{\"letra_unidad\":";
    letra(s, t.letra_unidad);
    s += ",\"primer_track\":";
    s += fmt::format_int(t.primer_track).c_str();
    s += ",\"ultimo_track\":";
    s += fmt::format_int(t.ultimo_track).c_str();
    s += ",\"pistas\":[";
    // A comma goes before every track except the first, so an empty list yields "[]".
    for (std::size_t i = 0; i < t.pistas.size(); ++i) {
        if (i > 0) s += ',';
        escribir_pista(s, t.pistas[i]);
    }
    s += "],\"duracion_total_segundos\":";
    s += comun::json_flotante(t.duracion_total_segundos);
    campo_texto(s, "disco_titulo", t.disco_titulo);
    campo_texto(s, "disco_artista", t.disco_artista);
    s += '}';
}

}  // namespace

std::vector<char> detectar_unidades_cd(plataforma::UnidadesOpticas& unidades) { return unidades.unidades(); }

// Bytes 2 and 3 of the buffer are the first and last track numbers.
TocCd recorrer_toc(char letra_unidad, const BufferToc& toc) {
    TocCd t;
    t.letra_unidad = mayuscula(letra_unidad);
    t.primer_track = toc[2];
    t.ultimo_track = toc[3];
    t.disco_titulo = "Disco Compacto CD-DA";
    t.disco_artista = "Lector Óptico Local";
    // Sin pistas si la primera pasa de la última; el número no pasa de 255.
    for (unsigned n = t.primer_track; n <= t.ultimo_track; ++n) {
        const std::size_t k = n - t.primer_track;
        // Each track's end is read from the next entry, which is the lead-out after the last
        // track, so that entry must also fit in the buffer.
        if (k + 1 >= plataforma::ENTRADAS_TOC) break;  // la entrada siguiente no cabe en el buffer
        const std::uint8_t* e = entrada_toc(toc, k);
        const std::uint8_t* siguiente = entrada_toc(toc, k + 1);
        PistaCd p;
        p.numero = e[2];
        // The control field is the low nibble of byte 1; a track with the data bit set is marked
        // as not audio.
        p.es_audio = ((e[1] & 0x0F) & plataforma::CONTROL_PISTA_DATOS) == 0;
        p.lba_inicio = lba_de(e);
        p.lba_fin = lba_de(siguiente);
        // From blocks 0 to 15,932 this gives 212.43 seconds. An end at or before the start gives
        // 0, which also adds nothing to the disc total.
        p.duracion_segundos =
            p.lba_inicio < p.lba_fin ? static_cast<float>(p.lba_fin - p.lba_inicio) / BLOQUES_POR_SEGUNDO : 0.0f;
        p.titulo = fmt::format("Pista {:02} (CD Audio)", p.numero);
        p.artista = "Artista Red Book";
        t.duracion_total_segundos += p.duracion_segundos;
        t.pistas.push_back(std::move(p));
    }
    return t;
}

TocCd toc_disco_virtual(char letra_unidad) {
    TocCd t;
    t.letra_unidad = mayuscula(letra_unidad);
    t.primer_track = 1;
    t.ultimo_track = static_cast<std::uint8_t>(DISCO_VIRTUAL.size());
    t.disco_titulo = "Antología Master Tango en Pasta & Oro (Red Book CD-DA)";
    t.disco_artista = "Do Zevovav Archivo Histórico";
    // Tracks are laid out back to back, each followed by a 150-block gap before the next one
    // starts.
    std::uint32_t inicio = 0;
    for (std::size_t i = 0; i < DISCO_VIRTUAL.size(); ++i) {
        const PistaVirtual& v = DISCO_VIRTUAL[i];
        PistaCd p;
        p.numero = static_cast<std::uint8_t>(i + 1);
        p.es_audio = true;
        p.lba_inicio = inicio;
        // std::lround redondea las mitades alejándose del cero.
        p.lba_fin = inicio + static_cast<std::uint32_t>(std::lround(static_cast<double>(v.duracion) * BLOQUES_POR_SEGUNDO));
        p.duracion_segundos = v.duracion;
        p.titulo = v.titulo;
        p.artista = v.artista;
        // Track 3 gets "AR-BMD-26-0003".
        p.isrc = fmt::format("AR-BMD-26-{:04}", p.numero);
        t.duracion_total_segundos += v.duracion;
        inicio = p.lba_fin + BLOQUES_PREVIOS;
        t.pistas.push_back(std::move(p));
    }
    return t;
}

EstadoLectorCd leer_estado_lector_cd(plataforma::UnidadesOpticas& unidades) {
    EstadoLectorCd e;
    e.unidades_detectadas = detectar_unidades_cd(unidades);
    // These two flags are set the same way on every path, including the virtual one.
    e.disco_presente = true;
    e.bandeja_abierta = false;
    // With no drives, the virtual disc is shown under letter D together with
    // MENSAJE_LECTOR_VIRTUAL.
    if (e.unidades_detectadas.empty()) {
        e.unidad_activa = 'D';
        e.toc = toc_disco_virtual('D');
        e.mensaje = MENSAJE_LECTOR_VIRTUAL;
        return e;
    }
    // Only the first listed drive is used; any others appear only in unidades_detectadas.
    const char l = mayuscula(e.unidades_detectadas.front());
    // Un disco que no se puede leer (bandeja vacía o abierta) muestra el disco virtual bajo su letra.
    if (auto toc = unidades.leer_toc(l)) e.toc = recorrer_toc(l, *toc);
    else e.toc = toc_disco_virtual(l);
    e.unidad_activa = l;
    // The same message is used whether the real TOC was read or the virtual disc was substituted.
    e.mensaje = fmt::format("Unidad {}: lista con CD-DA reconocido", l);
    return e;
}

comun::ResultadoVacio expulsar_bandeja_cd(plataforma::UnidadesOpticas& unidades, char letra_unidad) {
    // An empty optional means success; NoSePudoAbrir gets its own message, and every other failure
    // gets the generic one.
    const auto fallo = unidades.expulsar(letra_unidad);
    if (!fallo) return comun::ResultadoVacio::exito();
    if (*fallo == plataforma::FalloExpulsion::NoSePudoAbrir)
        return comun::Fallo(fmt::format("No se pudo acceder a la unidad {}:", letra_unidad));
    return comun::Fallo(fmt::format("Fallo al enviar comando de expulsión a {}:", letra_unidad));
}

std::string serializar_estado_cd(const EstadoLectorCd& estado) {
    std::string s;
    // Only a capacity hint: 256 bytes for the frame plus about 200 per track.
    s.reserve(256 + (estado.toc ? estado.toc->pistas.size() * 200 : 0));
    s += "{\"unidades_detectadas\":[";
    for (std::size_t i = 0; i < estado.unidades_detectadas.size(); ++i) {
        if (i > 0) s += ',';
        letra(s, estado.unidades_detectadas[i]);
    }
    s += "],\"unidad_activa\":";
    // Left as null when no drive was chosen.
    if (estado.unidad_activa) letra(s, *estado.unidad_activa);
    else s += "null";
    s += ",\"disco_presente\":";
    s += estado.disco_presente ? "true" : "false";
    s += ",\"bandeja_abierta\":";
    s += estado.bandeja_abierta ? "true" : "false";
    s += ",\"toc\":";
    if (estado.toc) escribir_toc(s, *estado.toc);
    else s += "null";
    s += ",\"mensaje\":";
    texto(s, estado.mensaje);
    s += '}';
    return s;
}

}  // namespace ridazer::biblioteca
