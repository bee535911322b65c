// Lenguaje de intenciones: instrucciones, agenda compartida, identificadores,
// texto de ayuda y forma JSON de las entradas.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "locucion/vertebra_cortex_ia.h"

using namespace ridazer::locucion;

namespace {

// "DIA/mascara/hora/minuto Variante(campo|campo)" de una entrada, sin su id.
std::string resumen(const EntradaAgenda& e) {
    // The hour text is kept as written next to the parsed minute of the day. The id is left out so
    // summaries can be compared while the global id counter keeps growing.
    std::string s = e.dia_semana + "/" + std::to_string(e.dia_mask) + "/" + e.hora_str + "/" +
                    std::to_string(e.minuto_dia) + " ";
    // Branches on the event's held type; anything that is not Radio, Musica or Mensaje is printed
    // as Circadiano.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, EventoAgenda::Radio>) s += "Radio(" + v.emisora + ")";
            else if constexpr (std::is_same_v<T, EventoAgenda::Musica>)
                s += "Musica(" + v.criterio + "|" + v.consulta + "|" + v.resuelto + ")";
            else if constexpr (std::is_same_v<T, EventoAgenda::Mensaje>) s += "Mensaje(" + v.texto + "|" + v.modo + ")";
            else s += "Circadiano(" + v.modo + ")";
        },
        e.evento.valor);
    return s;
}

std::vector<std::string> resumenes(const std::vector<EntradaAgenda>& v) {
    std::vector<std::string> r;
    for (const auto& e : v) r.push_back(resumen(e));
    return r;
}

// modo defaults to empty and the test then expects 255, the initial automatic mode.
struct Caso {
    std::string texto;
    std::vector<std::string> entradas;  // lo que devuelve, en orden
    std::optional<std::string> error = {};  // o el error
    std::optional<int> modo = {};       // el modo circadiano que queda en el estado
};

}  // namespace

// Every case runs on a new cortex, so the shared agenda starts empty. A success must return
// exactly the entries left in the agenda. A failure must leave it empty. The circadian mode is
// checked either way.
TEST(CortexIa, CasosDelLenguaje) {
    // The first artist in the library is what a MUSICA line with no query resolves to.
    const std::string artista0 = crear_cortex_ia().artistas.front();
    // ';' splits even inside quotes. Non-breaking and ideographic spaces are trimmed. Hour and
    // minute are read as numbers, so "7:5" and "+07:005" both give 7·60+5 = 425 while the text is
    // kept. An unknown day such as "LUNEZ" gets mask 127. Entries sort by mask, then minute,
    // keeping instruction order on ties: LUNES(1) 09:00 comes before DOM(64) 08:00. Mode words
    // must be upper case and can appear anywhere; in "MADRUGADA AMANECER", AMANECER wins. Station
    // and artist names are resolved fuzzily, and unknown names stay as given.
    const Caso casos[] = {
        // ';' separa también dentro de comillas.
        {"PROGRAMAR LUN 08:00 MENSAJE \"uno; dos\"", {}, "Instrucción DSL no reconocida: 'dos\"'"},
        {"PROGRAMAR LUN 08:00 MENSAJE \"uno; CONSULTAR AGENDA", {"LUN/1/08:00/480 Mensaje(uno|DUCKING)"}},
        {"", {}},
        {" ; ;\t;  ", {}},
        {"\u00A0PROGRAMAR LUN 08:00 RADIO \"la 100\"\u3000", {"LUN/1/08:00/480 Radio(La 100)"}},
        // La hora.
        {"PROGRAMAR LUN 25:00 RADIO \"x\"", {}, "Hora fuera de rango (00:00 - 23:59): 25:00"},
        {"PROGRAMAR LUN 10:60 RADIO \"x\"", {}, "Hora fuera de rango (00:00 - 23:59): 10:60"},
        {"PROGRAMAR LUN 10 RADIO \"x\"", {}, "Formato de hora inválido (esperado HH:MM): 10"},
        {"PROGRAMAR LUN 1:2:3 RADIO \"x\"", {}, "Formato de hora inválido (esperado HH:MM): 1:2:3"},
        {"PROGRAMAR LUN aa:10 RADIO \"x\"", {}, "Hora no numérica"},
        {"PROGRAMAR LUN -1:10 RADIO \"x\"", {}, "Hora no numérica"},
        {"PROGRAMAR LUN 65536:10 RADIO \"x\"", {}, "Hora no numérica"},
        {"PROGRAMAR LUN aa:bb RADIO \"x\"", {}, "Hora no numérica"},
        {"PROGRAMAR LUN 10:5x RADIO \"x\"", {}, "Minuto no numérico"},
        {"PROGRAMAR LUN 10: RADIO \"x\"", {}, "Minuto no numérico"},
        {"PROGRAMAR LUN 7:5 RADIO \"Mitre\"", {"LUN/1/7:5/425 Radio(Radio Mitre)"}},
        {"PROGRAMAR LUN +07:005 RADIO \"Mitre\"", {"LUN/1/+07:005/425 Radio(Radio Mitre)"}},
        // Palabras y tipo de evento.
        {"PROGRAMAR LUN 10:00", {}, "Sintaxis insuficiente en 'PROGRAMAR LUN 10:00'"},
        {"PROGRAMAR LUN 10:00 TELE Mitre", {}, "Tipo de evento desconocido en 'TELE Mitre'"},
        {"PROGRAMAR LUN 10:00 radio \"Mitre\"", {}, "Tipo de evento desconocido en 'radio \"Mitre\"'"},
        {"programar LUN 10:00 RADIO \"Mitre\"", {}, "Instrucción DSL no reconocida: 'programar LUN 10:00 RADIO \"Mitre\"'"},
        // Días: la máscara ordena antes que la hora.
        {"PROGRAMAR DOM 08:00 RADIO \"Mitre\"; PROGRAMAR LUNES 09:00 RADIO \"Mitre\"; PROGRAMAR TODOS 07:00 RADIO \"Mitre\"",
         {"LUNES/1/09:00/540 Radio(Radio Mitre)", "DOM/64/08:00/480 Radio(Radio Mitre)",
          "TODOS/127/07:00/420 Radio(Radio Mitre)"}},
        {"PROGRAMAR LUN 09:00 RADIO \"qqq1\"; PROGRAMAR lun 08:00 RADIO \"qqq2\"; PROGRAMAR LUN 08:00 RADIO \"qqq3\"",
         {"LUN/1/08:00/480 Radio(qqq2)", "LUN/1/08:00/480 Radio(qqq3)", "LUN/1/09:00/540 Radio(qqq1)"}},  // estable
        {"PROGRAMAR LUNEZ 08:00 RADIO \"Mitre\"", {"LUNEZ/127/08:00/480 Radio(Radio Mitre)"}},
        {"PROGRAMAR miércoles 08:00 RADIO \"Mitre\"; PROGRAMAR sábado 08:00 RADIO \"Mitre\"",
         {"MIÉRCOLES/4/08:00/480 Radio(Radio Mitre)", "SÁBADO/32/08:00/480 Radio(Radio Mitre)"}},
        // Consultas.
        {"CONSULTAR AGENDA", {}},
        {"CONSULTAR CIRCADIANO; CONSULTAR ENTROPIA", {}},
        {"CONSULTAR AGENDA YA", {}, "Instrucción DSL no reconocida: 'CONSULTAR AGENDA YA'"},
        // Modos circadianos: palabras en mayúsculas, buscadas en cualquier sitio.
        {"PROGRAMAR CIRCADIANO MODO: NOCHE", {"TODOS/127/00:00/0 Circadiano(NOCHE_AUDIOPHILA)"}, std::nullopt, 2},
        {"PROGRAMAR CIRCADIANO modo: noche", {"TODOS/127/00:00/0 Circadiano(AUTO)"}, std::nullopt, 255},
        {"PROGRAMAR CIRCADIANO MODO: MADRUGADA AMANECER", {"TODOS/127/00:00/0 Circadiano(AMANECER)"}, std::nullopt, 0},
        {"PROGRAMAR CIRCADIANO LOUNGE", {"TODOS/127/00:00/0 Circadiano(TARDE_LOUNGE)"}, std::nullopt, 1},
        {"PROGRAMAR CIRCADIANO MADRUGADA", {"TODOS/127/00:00/0 Circadiano(MADRUGADA_NOCTURNA)"}, std::nullopt, 3},
        // MENSAJE.
        {"PROGRAMAR LUN 08:00 MENSAJE \"Cerramos pronto\" MODO: PAUSA", {"LUN/1/08:00/480 Mensaje(Cerramos pronto|PAUSA)"}},
        {"PROGRAMAR LUN 08:00 MENSAJE \"Hoy PAUSA larga\"", {"LUN/1/08:00/480 Mensaje(Hoy PAUSA larga|DUCKING)"}},
        {"PROGRAMAR LUN 08:00 MENSAJE \"Adiós\" modo: cierre", {"LUN/1/08:00/480 Mensaje(Adiós|CIERRE)"}},
        {"PROGRAMAR LUN 08:00 MENSAJE Bienvenidos modo: pausa", {"LUN/1/08:00/480 Mensaje(Bienvenidos modo: pausa|PAUSA)"}},
        {"PROGRAMAR LUN 08:00 MENSAJE \"sin cierre PAUSA", {"LUN/1/08:00/480 Mensaje(sin cierre PAUSA|DUCKING)"}},
        // MUSICA.
        {"PROGRAMAR LUN 08:00 MUSICA genero \"Tango\"", {"LUN/1/08:00/480 Musica(GENERO|Tango|Tango)"}},
        {"PROGRAMAR LUN 08:00 MUSICA álbum \"Sur\"", {"LUN/1/08:00/480 Musica(ÁLBUM|Sur|Sur)"}},
        {"PROGRAMAR LUN 08:00 MUSICA \"celeste arrabalina\"",
         {"LUN/1/08:00/480 Musica(ARTISTA|celeste arrabalina|Celeste Arrabalina)"}},
        {"PROGRAMAR LUN 08:00 MUSICA Zorzalen", {"LUN/1/08:00/480 Musica(ARTISTA|Zorzalen|Los Hermanos Zorzalén)"}},
        {"PROGRAMAR LUN 08:00 MUSICA ARTISTA \"Qwerty Uiop\"", {"LUN/1/08:00/480 Musica(ARTISTA|Qwerty Uiop|Qwerty Uiop)"}},
        {"PROGRAMAR LUN 08:00 MUSICA", {"LUN/1/08:00/480 Musica(ARTISTA||" + artista0 + ")"}},
        {"PROGRAMAR LUN 08:00 MUSICA GENERO", {"LUN/1/08:00/480 Musica(GENERO||)"}},
        // RADIO.
        {"PROGRAMAR LUN 08:00 RADIO \"\"", {"LUN/1/08:00/480 Radio(Radio Mitre)"}},
        {"PROGRAMAR LUN 08:00 RADIO Aspen 1023", {"LUN/1/08:00/480 Radio(Aspen 102.3)"}},
        {"PROGRAMAR LUN 08:00 RADIO \"Qwerty Uiop\"", {"LUN/1/08:00/480 Radio(Qwerty Uiop)"}},
    };
    for (const auto& c : casos) {
        const CortexIa cortex = crear_cortex_ia();
        const auto r = interpretar_intencion(cortex, c.texto);
        // On error nothing from the call may remain in the agenda.
        if (c.error) {
            ASSERT_FALSE(r) << c.texto;
            EXPECT_EQ(r.error(), *c.error) << c.texto;
            EXPECT_TRUE(cortex.agenda->entradas.empty()) << c.texto;
        } else {
            ASSERT_TRUE(r) << c.texto << ": " << r.error();
            EXPECT_EQ(resumenes(*r), c.entradas) << c.texto;
            // The agenda holds exactly what the call returned, in the same order.
            EXPECT_EQ(resumenes(cortex.agenda->entradas), c.entradas) << c.texto;
        }
        // Cases without a mode expect 255, so only circadian lines may change the state.
        EXPECT_EQ(cortex.estado.modo_circadiano->load(), c.modo.value_or(255)) << c.texto;
    }
}

// Ids follow instruction order but entries sort by time. The 10:00 line gets id n and the 09:00
// line n+1, so after sorting the first entry's id is one above the second's.
TEST(CortexIa, AgendaLimpiezaEIdentificadores) {
    const CortexIa cortex = crear_cortex_ia();
    auto primera = interpretar_intencion(cortex, "PROGRAMAR MAR 10:00 RADIO \"Mitre\"; PROGRAMAR MAR 09:00 RADIO \"La 100\"");
    ASSERT_TRUE(primera);
    ASSERT_EQ(primera->size(), 2u);
    // Ordenadas por hora, con los ids en el orden de las instrucciones.
    EXPECT_EQ(primera->at(0).id, primera->at(1).id + 1);

    // La limpieza ocurre en el acto; lo programado en la misma llamada se añade al final y queda.
    auto segunda = interpretar_intencion(cortex, "PROGRAMAR LUN 08:00 RADIO \"Mitre\"; LIMPIAR PROGRAMACION MARTES");
    ASSERT_TRUE(segunda);
    // Clearing Tuesday removes both earlier entries, yet the Monday entry from the same call
    // survives, because a call's additions are appended after any clearing has run.
    ASSERT_EQ(cortex.agenda->entradas.size(), 1u);
    EXPECT_EQ(resumen(cortex.agenda->entradas[0]), "LUN/1/08:00/480 Radio(Radio Mitre)");
    // The 09:00 entry took n+1, so this one takes n+2.
    EXPECT_EQ(cortex.agenda->entradas[0].id, primera->at(0).id + 1);  // sigue donde quedó

    // Un fallo descarta lo de esta llamada, pero lo hecho en el acto queda y los ids no vuelven.
    const auto antes = CONTADOR_ID_AGENDA.load();
    // The radio line and the circadian line each take an id, and the switch to AMANECER (0) and
    // the clearing happen at once. BASURA then fails the call: the new entries are dropped, but
    // the mode and the cleared agenda remain, and the counter has moved by two.
    auto fallida = interpretar_intencion(
        cortex, "PROGRAMAR MIE 08:00 RADIO \"x\"; PROGRAMAR CIRCADIANO AMANECER; LIMPIAR PROGRAMACION; BASURA");
    ASSERT_FALSE(fallida);
    EXPECT_EQ(fallida.error(), "Instrucción DSL no reconocida: 'BASURA'");
    EXPECT_TRUE(cortex.agenda->entradas.empty());
    EXPECT_EQ(cortex.estado.modo_circadiano->load(), 0);
    EXPECT_EQ(CONTADOR_ID_AGENDA.load(), antes + 2);

    // Otro córtex sigue la misma cuenta.
    auto otra = interpretar_intencion(crear_cortex_ia(), "PROGRAMAR LUN 08:00 RADIO \"Mitre\"");
    ASSERT_TRUE(otra);
    EXPECT_EQ(otra->at(0).id, antes + 2);
}

// Two threads make 50 calls each, three entries per call, on one cortex, giving 300 entries. Each
// call's three entries must stay together in the agenda, so a call's list is appended as one
// block, is not interleaved with the other thread, and is not re-sorted against earlier entries.
TEST(CortexIaEnHilo, LlamadasConcurrentesAnadenSuListaEntera) {
    const CortexIa cortex = crear_cortex_ia();
    auto trabajo = [&](const std::string& marca) {
        for (int i = 0; i < 50; ++i) {
            auto r = interpretar_intencion(cortex, "PROGRAMAR LUN 08:00 RADIO \"" + marca +
                                                       "\"; PROGRAMAR LUN 08:01 RADIO \"" + marca +
                                                       "\"; PROGRAMAR LUN 08:02 RADIO \"" + marca + "\"");
            // ASSERT inside this void lambda returns only from the lambda, not from the test.
            ASSERT_TRUE(r);
        }
    };
    std::thread a(trabajo, "qqq"), b(trabajo, "zzz");
    a.join();
    b.join();
    const auto& entradas = cortex.agenda->entradas;
    ASSERT_EQ(entradas.size(), 300u);
    for (std::size_t i = 0; i < entradas.size(); i += 3) {
        // std::get throws if the entry is not Radio, and that fails the test.
        const auto marca = std::get<EventoAgenda::Radio>(entradas[i].evento.valor).emisora;
        for (std::size_t k = 1; k < 3; ++k)
            EXPECT_EQ(std::get<EventoAgenda::Radio>(entradas[i + k].evento.valor).emisora, marca);
    }
}

// Field order is fixed, and the event is wrapped in an object keyed by its alternative's name.
// Quotes, backslashes and newlines are escaped, while non-ASCII text such as "ñ" is written as is.
// An empty list gives "[]".
TEST(CortexIa, FormaJson) {
    EntradaAgenda radio{1, "LUN", 1, "08:30", 510, {EventoAgenda::Radio{"Radio Mitre"}}};
    EXPECT_EQ(serializar_entrada_agenda(radio),
              "{\"id\":1,\"dia_semana\":\"LUN\",\"dia_mask\":1,\"hora_str\":\"08:30\",\"minuto_dia\":510,"
              "\"evento\":{\"Radio\":{\"emisora\":\"Radio Mitre\"}}}");
    EntradaAgenda musica{7, "MIÉRCOLES", 4, "9:05", 545, {EventoAgenda::Musica{"GÉNERO", "a\"b\\c", "ñ"}}};
    EntradaAgenda mensaje{8, "TODOS", 127, "00:00", 0, {EventoAgenda::Mensaje{"línea\nnueva", "PAUSA"}}};
    EntradaAgenda circ{9, "TODOS", 127, "00:00", 0, {EventoAgenda::Circadiano{"AUTO"}}};
    EXPECT_EQ(serializar_entradas_agenda({musica, mensaje, circ}),
              "[{\"id\":7,\"dia_semana\":\"MIÉRCOLES\",\"dia_mask\":4,\"hora_str\":\"9:05\",\"minuto_dia\":545,"
              "\"evento\":{\"Musica\":{\"criterio\":\"GÉNERO\",\"consulta\":\"a\\\"b\\\\c\",\"resuelto\":\"ñ\"}}},"
              "{\"id\":8,\"dia_semana\":\"TODOS\",\"dia_mask\":127,\"hora_str\":\"00:00\",\"minuto_dia\":0,"
              "\"evento\":{\"Mensaje\":{\"texto\":\"línea\\nnueva\",\"modo\":\"PAUSA\"}}},"
              "{\"id\":9,\"dia_semana\":\"TODOS\",\"dia_mask\":127,\"hora_str\":\"00:00\",\"minuto_dia\":0,"
              "\"evento\":{\"Circadiano\":{\"modo\":\"AUTO\"}}}]");
    EXPECT_EQ(serializar_entradas_agenda({}), "[]");
}

// The help text must match exactly. It lists all nine stations in the cortex's order and ends with
// the fuzzy threshold and the Golden Zone bounds used in the state tests.
TEST(CortexIa, TextoDeAyuda) {
    const CortexIa cortex = crear_cortex_ia();
    ASSERT_EQ(cortex.emisoras.size(), 9u);
    ASSERT_EQ(cortex.artistas.size(), 12u);
    std::string artistas;
    // Adds ", " only before the second and later names, matching how the help text joins the
    // artists.
    for (const auto& a : cortex.artistas) artistas += (artistas.empty() ? "" : ", ") + a;
    EXPECT_EQ(generar_ayuda_llm(cortex),
              "### DO ZEVOVAV INTENT DSL & MARKOV CÓRTEX (" + std::string(AUTOR_CORTEX) + " Vol 1, Cap. 9)\n"
              "Comandos disponibles para automatizar la estación:\n"
              "- PROGRAMAR <DIA> <HH:MM> RADIO \"<emisora>\"\n"
              "- PROGRAMAR <DIA> <HH:MM> MUSICA <ARTISTA|ALBUM|GENERO> \"<consulta>\"\n"
              "- PROGRAMAR <DIA> <HH:MM> MENSAJE \"<texto>\" [MODO: DUCKING|PAUSA|CIERRE]\n"
              "- PROGRAMAR CIRCADIANO [AUTO | MODO: AMANECER|TARDE|NOCHE|MADRUGADA]\n"
              "- LIMPIAR PROGRAMACION <DIA|TODO>\n"
              "- CONSULTAR <AGENDA | CIRCADIANO | ENTROPIA>\n"
              "\n"
              "Radios disponibles: Radio Mitre, La 100, Aspen 102.3, Rock & Pop, Radio Continental, Cadena 3, "
              "Radio Nacional Clásica, La 2x4, Radio Minuto Uno\n"
              "Artistas en biblioteca: " + artistas + "\n"
              "*Soporta tolerancia a faltas ortográficas (Fuzzy Match >= 0.78) y equilibrio de Entropía de Shannon "
              "(Zona Dorada 1.5 - 2.6 bits)*.");
}
