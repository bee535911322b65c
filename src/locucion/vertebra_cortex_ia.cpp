/*
 * Turns a small semicolon-separated command text into agenda entries for the station and renders
 * entries as JSON. interpretar_intencion splits the text into instructions and hands each to
 * programar or programar_circadiano, which parse the day, the time and the event. evento_de
 * resolves station and artist names by fuzzy matching against the cortex lists, falling back to
 * the text as written. Each entry takes its id from the shared atomic counter, and the finished
 * entries are appended to the shared agenda under its mutex.
 */
#include "locucion/vertebra_cortex_ia.h"

#include <algorithm>
#include <optional>

#include "biblioteca/claves_texto.h"
#include "comun/numeros_json.h"
#include "locucion/coincidencia_difusa.h"

namespace ridazer::locucion {

// Atomic so that threads parsing at the same time never receive the same id; fetch_add returns the
// old value, so the first entry gets 1.
std::atomic<std::uint64_t> CONTADOR_ID_AGENDA{1};

namespace {

using comun::Fallo;
using biblioteca::recortar;

// Intérpretes inventados: ninguno nombra a una persona real.
const std::vector<std::string> ARTISTAS = {
    "Celeste Arrabalina", "Los Faroles de Tandilque", "Ximena Obrajedo",    "Dúo Calandria Austral",
    "Teodoro Vidalitán",  "Orquesta Bandonárea",      "Mirna Quebrachal",   "Los Hermanos Zorzalén",
    "Valeria Pampalenta", "Trío Cruz del Sauzal",     "Abril Tormentilla",  "Nahuel Cerrocampo",
};

const std::vector<std::string> EMISORAS = {
    "Radio Mitre",   "La 100",  "Aspen 102.3",           "Rock & Pop", "Radio Continental",
    "Cadena 3",      "Radio Nacional Clásica", "La 2x4", "Radio Minuto Uno",
};

struct Dia {
    std::string_view palabra;
    std::uint8_t mascara;
};
// Short and full names, with and without accents, each map to a single bit; the lookup compares
// exact bytes against a word the caller has already upper-cased.
constexpr Dia DIAS[] = {
    {"LUN", 1},        {"LUNES", 1},     {"MAR", 2},        {"MARTES", 2},      {"MIE", 4},
    {"MIERCOLES", 4},  {"MIÉRCOLES", 4}, {"JUE", 8},        {"JUEVES", 8},      {"VIE", 16},
    {"VIERNES", 16},   {"SAB", 32},      {"SABADO", 32},    {"SÁBADO", 32},     {"DOM", 64},
    {"DOMINGO", 64},
};
constexpr std::uint8_t TODOS_LOS_DIAS = 127;

// A word missing from the table means every day, so "PROGRAMAR XYZ 08:00 …" is accepted and
// scheduled daily instead of being rejected.
std::uint8_t mascara_dia(std::string_view palabra_mayuscula) {
    for (const Dia& d : DIAS)
        if (d.palabra == palabra_mayuscula) return d.mascara;
    return TODOS_LOS_DIAS;
}

bool contiene(std::string_view texto, std::string_view parte) { return texto.find(parte) != std::string_view::npos; }

// Entero sin signo de 16 bits en decimal ASCII, con un '+' delante optativo.
std::optional<std::uint16_t> leer_u16(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    // The limit is checked after each digit, so the 32-bit total stays at most 655359 and cannot
    // wrap: "65535" gives 65535, "70000" fails at its fifth digit, "+07" gives 7, and "" or a lone
    // "+" give nothing.
    std::uint32_t v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
        if (v > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(v);
}

// Lo que va entre la primera comilla doble y la siguiente (o el final); sin
// comillas, el texto entero. No se vuelve a recortar.
std::string_view argumento_citado(std::string_view a) {
    // Example: `"Uno dos" extra` yields `Uno dos`, unquoted `Uno` yields `Uno`, and an unclosed
    // `"abc` yields `abc`.
    const auto abre = a.find('"');
    if (abre == std::string_view::npos) return a;
    a.remove_prefix(abre + 1);
    return a.substr(0, a.find('"'));
}

// Returns the list entry the fuzzy matcher picks, or the query itself when it finds none, so an
// unknown name is still scheduled as typed.
std::string nombre_o_consulta(std::string_view consulta, const std::vector<std::string>& lista) {
    auto hallado = coincidir_nombre_difuso(consulta, lista);
    return hallado ? std::move(*hallado) : std::string(consulta);
}

EntradaAgenda nueva_entrada(std::string dia, std::uint8_t mascara, std::string hora, std::uint16_t minuto,
                            EventoAgenda evento) {
    EntradaAgenda e;
    // The id is taken here, before the caller knows whether the whole text succeeds, so a later
    // failure leaves a gap in the numbering.
    e.id = CONTADOR_ID_AGENDA.fetch_add(1);
    e.dia_semana = std::move(dia);
    e.dia_mask = mascara;
    e.hora_str = std::move(hora);
    e.minuto_dia = minuto;
    e.evento = std::move(evento);
    return e;
}

// "PROGRAMAR CIRCADIANO …": el modo se guarda en el acto.
EntradaAgenda programar_circadiano(const CortexIa& cortex, std::string_view instruccion) {
    // The words are tried in this order, so text containing both "AMANECER" and "NOCHE" picks
    // dawn; when none is found, the automatic value and the label "AUTO" are kept.
    std::uint8_t valor = static_cast<std::uint8_t>(ModoCircadiano::Auto);
    std::string_view modo = "AUTO";
    if (contiene(instruccion, "AMANECER")) {
        valor = 0;
        modo = "AMANECER";
    } else if (contiene(instruccion, "TARDE") || contiene(instruccion, "LOUNGE")) {
        valor = 1;
        modo = "TARDE_LOUNGE";
    } else if (contiene(instruccion, "NOCHE")) {
        valor = 2;
        modo = "NOCHE_AUDIOPHILA";
    } else if (contiene(instruccion, "MADRUGADA")) {
        valor = 3;
        modo = "MADRUGADA_NOCTURNA";
    }
    cortex.estado.modo_circadiano->store(valor);
    // The entry carries only the text label, at 00:00 on all days (mask 127), so it sorts after
    // every day-specific entry.
    return nueva_entrada("TODOS", TODOS_LOS_DIAS, "00:00", 0, EventoAgenda{EventoAgenda::Circadiano{std::string(modo)}});
}

comun::Resultado<EventoAgenda> evento_de(const CortexIa& cortex, std::string_view r) {
    // Keywords are matched case-sensitively at the very start of the event text, and each substr
    // length equals its keyword's length; lower-case "radio" falls through to the unknown-event
    // failure.
    if (r.starts_with("RADIO")) {
        const std::string_view q = argumento_citado(recortar(r.substr(5)));
        return EventoAgenda{EventoAgenda::Radio{nombre_o_consulta(q, cortex.emisoras)}};
    }
    if (r.starts_with("MUSICA")) {
        std::string_view a = recortar(r.substr(6));
        // Defaults to ARTISTA with an empty query; an optional first word chooses another
        // criterion and is removed, keeping the accented spelling as written. Only ARTISTA queries
        // are matched against the artist list: `GENERO "tango"` gives criterio GENERO, with
        // consulta and resuelto both tango.
        EventoAgenda::Musica m{"ARTISTA", "", ""};
        if (!a.empty()) {
            const std::string_view palabra = biblioteca::primera_palabra(a);
            std::string criterio = biblioteca::mayusculas(palabra);
            if (criterio == "ARTISTA" || criterio == "ALBUM" || criterio == "ÁLBUM" || criterio == "GENERO" ||
                criterio == "GÉNERO") {
                m.criterio = std::move(criterio);
                a = recortar(a.substr(palabra.size()));
            }
        }
        m.consulta = std::string(argumento_citado(a));
        m.resuelto = m.criterio == "ARTISTA" ? nombre_o_consulta(m.consulta, cortex.artistas) : m.consulta;
        return EventoAgenda{std::move(m)};
    }
    if (r.starts_with("MENSAJE")) {
        const std::string_view a = recortar(r.substr(7));
        std::string_view texto = a;
        std::string_view cola = a;
        // Without quotes, the whole argument is both the message and the tail searched for the
        // mode word. With an unclosed quote, the text runs to the end and the tail is empty.
        if (const auto abre = a.find('"'); abre != std::string_view::npos) {
            const auto cierra = a.find('"', abre + 1);
            texto = a.substr(abre + 1, cierra == std::string_view::npos ? std::string_view::npos : cierra - abre - 1);
            cola = cierra == std::string_view::npos ? std::string_view{} : a.substr(cierra);
        }
        const std::string modo = biblioteca::mayusculas(cola);
        // PAUSA wins over CIERRE, and either beats the DUCKING default; this is a substring search
        // after upper-casing, so both `MODO: PAUSA` and plain `pausa` work.
        const char* elegido = contiene(modo, "PAUSA") ? "PAUSA" : contiene(modo, "CIERRE") ? "CIERRE" : "DUCKING";
        return EventoAgenda{EventoAgenda::Mensaje{std::string(texto), elegido}};
    }
    return Fallo("Tipo de evento desconocido en '" + std::string(r) + "'");
}

// "PROGRAMAR <DIA> <HH:MM> <evento>"
comun::Resultado<EntradaAgenda> programar(const CortexIa& cortex, std::string_view instruccion) {
    // Needs at least the keyword, day, time and one event word; `PROGRAMAR MAR 07:05 RADIO "x"`
    // has five.
    const auto partes = biblioteca::dividir_palabras(instruccion);
    if (partes.size() < 4) return Fallo("Sintaxis insuficiente en '" + std::string(instruccion) + "'");
    std::string dia = biblioteca::mayusculas(partes[1]);
    const std::uint8_t mascara = mascara_dia(dia);

    const std::string_view t = partes[2];
    const auto dos_puntos = t.find(':');
    // Exactly one colon is allowed and each side goes through leer_u16, so `7:5` is accepted as
    // 07:05 and kept as written in hora_str, while `07:05:00` is refused.
    if (dos_puntos == std::string_view::npos || t.find(':', dos_puntos + 1) != std::string_view::npos)
        return Fallo("Formato de hora inválido (esperado HH:MM): " + std::string(t));
    const auto hora = leer_u16(t.substr(0, dos_puntos));
    if (!hora) return Fallo("Hora no numérica");
    const auto minuto = leer_u16(t.substr(dos_puntos + 1));
    if (!minuto) return Fallo("Minuto no numérico");
    if (*hora > 23 || *minuto > 59) return Fallo("Hora fuera de rango (00:00 - 23:59): " + std::string(t));

    // The event text starts right after the first occurrence of the time string in the
    // instruction.
    const std::string_view r = recortar(instruccion.substr(instruccion.find(t) + t.size()));
    auto evento = evento_de(cortex, r);
    if (!evento) return Fallo(evento.error());
    // minuto_dia is hours×60 plus minutes: 07:05 gives 425, and 23:59 gives 1439, which fits in 16
    // bits.
    return nueva_entrada(std::move(dia), mascara, std::string(t), static_cast<std::uint16_t>(*hora * 60 + *minuto),
                         std::move(evento).valor());
}

// ,"nombre":"valor" (sin la coma cuando es el primero de su objeto).
void campo_texto(std::string& s, std::string_view nombre, std::string_view valor, bool primero = false) {
    if (!primero) s += ',';
    s += '"';
    s += nombre;
    s += "\":";
    comun::escribir_texto_json(s, valor);
}

// Joins with ", "; an empty list gives an empty string.
std::string unir(const std::vector<std::string>& lista) {
    std::string s;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        if (i) s += ", ";
        s += lista[i];
    }
    return s;
}

}  // namespace

CortexIa crear_cortex_ia() {
    // Each call builds a new agenda but copies the same fixed name lists; copies of the returned
    // cortex share that agenda through the shared pointer.
    return CortexIa{ARTISTAS, EMISORAS, std::make_shared<AgendaCompartida>(), crear_estado_cortex()};
}

comun::Resultado<std::vector<EntradaAgenda>> interpretar_intencion(const CortexIa& cortex, std::string_view texto) {
    std::vector<EntradaAgenda> hechas;
    // Splits on ';' and trims each piece, so empty pieces and a trailing semicolon are skipped;
    // the last piece is handled before the loop stops.
    for (;;) {
        const auto corte = texto.find(';');
        const std::string_view instruccion = recortar(texto.substr(0, corte));
        if (!instruccion.empty()) {
            // Checked before the plain PROGRAMAR prefix, which would also match.
            if (instruccion.starts_with("PROGRAMAR CIRCADIANO")) {
                hechas.push_back(programar_circadiano(cortex, instruccion));
            } else if (instruccion.starts_with("PROGRAMAR")) {
                auto entrada = programar(cortex, instruccion);
                if (!entrada) return Fallo(entrada.error());
                hechas.push_back(std::move(entrada).valor());
            } else if (instruccion.starts_with("LIMPIAR PROGRAMACION")) {
                // Empties the whole agenda at once, whatever words follow, including entries from
                // earlier calls; entries built by this call are appended only after the loop, so
                // they survive.
                std::lock_guard<std::mutex> g(cortex.agenda->mutex);
                cortex.agenda->entradas.clear();
            } else if (instruccion != "CONSULTAR AGENDA" && instruccion != "CONSULTAR CIRCADIANO" &&
                       instruccion != "CONSULTAR ENTROPIA") {
                return Fallo("Instrucción DSL no reconocida: '" + std::string(instruccion) + "'");
            }
        }
        if (corte == std::string_view::npos) break;
        texto.remove_prefix(corte + 1);
    }
    // Sorts by mask value, then by minute. With `PROGRAMAR DOM 07:00 …; PROGRAMAR LUN 08:30 …`,
    // Monday (mask 1, minute 510) comes before Sunday (mask 64, minute 420).
    std::stable_sort(hechas.begin(), hechas.end(), [](const EntradaAgenda& a, const EntradaAgenda& b) {
        return a.dia_mask != b.dia_mask ? a.dia_mask < b.dia_mask : a.minuto_dia < b.minuto_dia;
    });
    {
        // Parsing runs without the lock; it is held only for this single append.
        std::lock_guard<std::mutex> g(cortex.agenda->mutex);
        cortex.agenda->entradas.insert(cortex.agenda->entradas.end(), hechas.begin(), hechas.end());
    }
    return hechas;
}

// The station and artist lines come from the cortex lists, so the help always shows the names it
// holds.
std::string generar_ayuda_llm(const CortexIa& cortex) {
    std::string s;
    s += "### DO ZEVOVAV INTENT DSL & MARKOV CÓRTEX (" + referencia_libro_cortex() + ")\n";
    s += "Comandos disponibles para automatizar la estación:\n";
    s += "- PROGRAMAR <DIA> <HH:MM> RADIO \"<emisora>\"\n";
    s += "- PROGRAMAR <DIA> <HH:MM> MUSICA <ARTISTA|ALBUM|GENERO> \"<consulta>\"\n";
    s += "- PROGRAMAR <DIA> <HH:MM> MENSAJE \"<texto>\" [MODO: DUCKING|PAUSA|CIERRE]\n";
    s += "- PROGRAMAR CIRCADIANO [AUTO | MODO: AMANECER|TARDE|NOCHE|MADRUGADA]\n";
    s += "- LIMPIAR PROGRAMACION <DIA|TODO>\n";
    s += "- CONSULTAR <AGENDA | CIRCADIANO | ENTROPIA>\n";
    s += "\n";
    s += "Radios disponibles: " + unir(cortex.emisoras) + "\n";
    s += "Artistas en biblioteca: " + unir(cortex.artistas) + "\n";
    s += "*Soporta tolerancia a faltas ortográficas (Fuzzy Match >= 0.78) y equilibrio de Entropía de Shannon "
         "(Zona Dorada 1.5 - 2.6 bits)*.";
    return s;
}

std::string serializar_entrada_agenda(const EntradaAgenda& e) {
    // Fields are written in struct order, and the event becomes an object whose single key names
    // the alternative, e.g.
    // {"id":3,"dia_semana":"LUN","dia_mask":1,"hora_str":"08:30","minuto_dia":510,"evento":{"Radio":{"emisora":"x"}}}.
    std::string s = "{\"id\":" + std::to_string(e.id);
    campo_texto(s, "dia_semana", e.dia_semana);
    s += ",\"dia_mask\":" + std::to_string(e.dia_mask);
    campo_texto(s, "hora_str", e.hora_str);
    s += ",\"minuto_dia\":" + std::to_string(e.minuto_dia) + ",\"evento\":{";
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, EventoAgenda::Radio>) {
                s += "\"Radio\":{";
                campo_texto(s, "emisora", v.emisora, true);
            } else if constexpr (std::is_same_v<T, EventoAgenda::Musica>) {
                s += "\"Musica\":{";
                campo_texto(s, "criterio", v.criterio, true);
                campo_texto(s, "consulta", v.consulta);
                campo_texto(s, "resuelto", v.resuelto);
            } else if constexpr (std::is_same_v<T, EventoAgenda::Mensaje>) {
                s += "\"Mensaje\":{";
                campo_texto(s, "texto", v.texto, true);
                campo_texto(s, "modo", v.modo);
            } else {
                // Stops compilation if a fifth alternative is added without its own branch.
                static_assert(std::is_same_v<T, EventoAgenda::Circadiano>);
                s += "\"Circadiano\":{";
                campo_texto(s, "modo", v.modo, true);
            }
        },
        e.evento.valor);
    // Closes the alternative's object, the evento object and the entry.
    s += "}}}";
    return s;
}

// An empty list gives [].
std::string serializar_entradas_agenda(const std::vector<EntradaAgenda>& entradas) {
    std::string s = "[";
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        if (i) s += ',';
        s += serializar_entrada_agenda(entradas[i]);
    }
    s += ']';
    return s;
}

}  // namespace ridazer::locucion
