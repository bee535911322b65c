// La unidad óptica: el recorrido de la TOC, el disco virtual, el estado del
// lector con unidades de mentira y de Linux sin hardware, la expulsión y la
// forma JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apoyo/carpeta_temporal.h"
#include "biblioteca/vertebra_optica_cd.h"
#include "plataforma/unidades_opticas_falsas.h"

namespace ridazer::biblioteca {
namespace {

using plataforma::BufferToc;
using plataforma::EntradaToc;
using plataforma::UnidadFalsa;
using plataforma::UnidadesOpticasFalsas;

// Builds one TOC entry from a track number and an absolute minute:second:frame address; the
// address-type nibble is left at its default, so only the control field changes how the track is
// classified.
EntradaToc en(std::uint8_t pista, std::uint8_t m, std::uint8_t s, std::uint8_t f, std::uint8_t control = 0) {
    EntradaToc e;
    e.pista = pista;
    e.control = control;
    e.minutos = m;
    e.segundos = s;
    e.tramas = f;
    return e;
}

// Three tracks starting at 00:02:00, 00:12:00 and 00:25:00, with the lead-out at 00:40:00; only
// the second track's control can be changed, so a test can turn it into a data track.
BufferToc toc_tres_pistas(std::uint8_t control_segunda = 0) {
    std::vector<EntradaToc> e{en(1, 0, 2, 0), en(2, 0, 12, 0, control_segunda), en(3, 0, 25, 0),
                              en(plataforma::PISTA_LEAD_OUT, 0, 40, 0)};
    return plataforma::construir_toc(1, 3, e);
}

// A flat copy of the fields of each track that the tests compare, so a whole table can be checked
// with one EXPECT_EQ.
struct Tramo {
    std::uint8_t numero;
    bool es_audio;
    std::uint32_t inicio, fin;
    float duracion;
};

// Copies the tracks in TOC order, keeping the number, the audio flag, the start and end sectors
// and the duration.
std::vector<Tramo> tramos(const TocCd& t) {
    std::vector<Tramo> r;
    for (const auto& p : t.pistas) r.push_back({p.numero, p.es_audio, p.lba_inicio, p.lba_fin, p.duracion_segundos});
    return r;
}

// Durations are compared exactly as floats, so every expected value must be exactly what the walk
// produces, such as 10.0f or 0.0f.
bool operator==(const Tramo& a, const Tramo& b) {
    return a.numero == b.numero && a.es_audio == b.es_audio && a.inicio == b.inicio && a.fin == b.fin &&
           a.duracion == b.duracion;
}
// Lets gtest print a Tramo when a comparison fails; the unary plus prints the uint8_t number as an
// integer instead of a character.
void PrintTo(const Tramo& t, std::ostream* os) {
    *os << "{" << +t.numero << "," << t.es_audio << "," << t.inicio << "-" << t.fin << "," << t.duracion << "}";
}

// The lowercase drive letter comes back uppercase, and the title, artist and empty ISRC are the
// texts used when the disc gives no metadata.
TEST(OpticaCd, TocDeTresPistasDeAudio) {
    TocCd t = recorrer_toc('f', toc_tres_pistas());
    EXPECT_EQ(t.letra_unidad, 'F');
    EXPECT_EQ(t.primer_track, 1);
    EXPECT_EQ(t.ultimo_track, 3);
    // Sectors are the address in frames minus the 150 frames of 00:02:00, at 75 frames per second:
    // 00:12:00 is 900 frames, which gives 750; 00:40:00 gives 2850. The first duration is 750 / 75
    // = 10 s.
    EXPECT_EQ(tramos(t), (std::vector<Tramo>{{1, true, 0, 750, 10.0f}, {2, true, 750, 1725, 13.0f},
                                             {3, true, 1725, 2850, 15.0f}}));
    // The sum of the three durations: 10 + 13 + 15.
    EXPECT_EQ(t.duracion_total_segundos, 38.0f);
    EXPECT_EQ(t.disco_titulo, "Disco Compacto CD-DA");
    EXPECT_EQ(t.disco_artista, "Lector Óptico Local");
    EXPECT_EQ(t.pistas[0].titulo, "Pista 01 (CD Audio)");
    EXPECT_EQ(t.pistas[2].artista, "Artista Red Book");
    EXPECT_FALSE(t.pistas[1].isrc);
}

// Edge cases of the walk, each on a small TOC built by hand.
TEST(OpticaCd, CasosDelRecorrido) {
    // Una pista de datos (control con el bit 4).
    EXPECT_FALSE(recorrer_toc('D', toc_tres_pistas(plataforma::CONTROL_PISTA_DATOS)).pistas[1].es_audio);
    // El tipo de dirección (4 bits altos) no cuenta como control.
    {
        std::vector<EntradaToc> e{en(1, 0, 2, 0), en(plataforma::PISTA_LEAD_OUT, 0, 4, 0)};
        // Sets all four high bits, so the check only passes if the audio test reads the low
        // control nibble and ignores this one.
        e[0].tipo_direccion = 0x0F;
        EXPECT_TRUE(recorrer_toc('D', plataforma::construir_toc(1, 1, e)).pistas[0].es_audio);
    }
    // Una primera dirección antes de 00:02:00 empieza en 0.
    {
        // 00:01:10 is 85 frames, which is below the 150 offset, so the start is clamped to 0; the
        // lead-out at 00:03:00 is 225 − 150 = 75, which is 1.0 s.
        std::vector<EntradaToc> e{en(1, 0, 1, 10), en(plataforma::PISTA_LEAD_OUT, 0, 3, 0)};
        EXPECT_EQ(tramos(recorrer_toc('D', plataforma::construir_toc(1, 1, e))),
                  (std::vector<Tramo>{{1, true, 0, 75, 1.0f}}));
    }
    // Un final que no pasa del comienzo dura 0.
    {
        // The start is 225 − 150 = 75 and the lead-out is 150 − 150 = 0, which is before the
        // start, so the duration is 0 and not negative.
        std::vector<EntradaToc> e{en(1, 0, 5, 0), en(plataforma::PISTA_LEAD_OUT, 0, 4, 0)};
        EXPECT_EQ(recorrer_toc('D', plataforma::construir_toc(1, 1, e)).pistas[0].duracion_segundos, 0.0f);
    }
    // Primera pista mayor que la última: ninguna.
    {
        // A first track of 5 and a last of 3 give an empty walk and a total of 0.
        TocCd t = recorrer_toc('D', plataforma::construir_toc(5, 3, std::vector<EntradaToc>{en(5, 0, 2, 0)}));
        EXPECT_TRUE(t.pistas.empty());
        EXPECT_EQ(t.duracion_total_segundos, 0.0f);
    }
    // La pista 7 lleva su número con dos cifras.
    {
        std::vector<EntradaToc> e{en(7, 0, 2, 0), en(plataforma::PISTA_LEAD_OUT, 0, 3, 0)};
        EXPECT_EQ(recorrer_toc('D', plataforma::construir_toc(7, 7, e)).pistas[0].titulo, "Pista 07 (CD Audio)");
    }
}

// The declared range goes beyond what the entries hold; the walk has to stop at the entries the
// buffer really contains.
TEST(OpticaCd, SoloLasEntradasQueCabenEnElBuffer) {
    // Un rango de 1 a 255 con el buffer lleno: 99 pistas, la última acaba en la entrada 100.
    std::vector<EntradaToc> e;
    for (int k = 0; k < 100; ++k) e.push_back(en(static_cast<std::uint8_t>(k + 1), static_cast<std::uint8_t>(k), 2, 0));
    // Track k+1 starts at k minutes plus 2 seconds, so its sector is k·4500; track 99 ends where
    // the hundredth entry starts, 99·4500. That hundredth entry has no entry after it to end it,
    // so it gives no track.
    TocCd t = recorrer_toc('D', plataforma::construir_toc(1, 255, e));
    ASSERT_EQ(t.pistas.size(), 99u);
    EXPECT_EQ(t.pistas.back().numero, 99);
    EXPECT_EQ(t.pistas.back().lba_fin, 99u * 4500);
    // Desde la 250: termina sin desbordar el número tras la 255.
    e.clear();
    // Tracks 250 to 255 followed by the lead-out; the walk must end after 255 without letting the
    // uint8_t number wrap back to 0.
    for (int n = 250; n <= 255; ++n) e.push_back(en(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n - 249), 0, 0));
    e.push_back(en(plataforma::PISTA_LEAD_OUT, 9, 0, 0));
    EXPECT_EQ(recorrer_toc('D', plataforma::construir_toc(250, 255, e)).pistas.size(), 6u);
}

// The built-in eight-track disc returned when there is no real disc; the letter is uppercased just
// as in the walk.
TEST(OpticaCd, DiscoVirtual) {
    TocCd t = toc_disco_virtual('e');
    EXPECT_EQ(t.letra_unidad, 'E');
    EXPECT_EQ(t.primer_track, 1);
    EXPECT_EQ(t.ultimo_track, 8);
    // Between each track and the next there is a 150-sector gap, for example 15900 to 16050.
    EXPECT_EQ(tramos(t), (std::vector<Tramo>{{1, true, 0, 15900, 212.0f},
                                             {2, true, 16050, 30938, 198.5f},
                                             {3, true, 31088, 56603, 340.2f},
                                             {4, true, 56753, 68153, 152.0f},
                                             {5, true, 68303, 80933, 168.4f},
                                             {6, true, 81083, 91958, 145.0f},
                                             {7, true, 92108, 107408, 204.0f},
                                             {8, true, 107558, 127808, 270.0f}}));
    for (std::size_t i = 0; i < t.pistas.size(); ++i) {
        const auto& p = t.pistas[i];
        EXPECT_EQ(p.isrc, "AR-BMD-26-000" + std::to_string(i + 1));
        EXPECT_EQ(p.titulo.substr(0, 4), "0" + std::to_string(i + 1) + ". ");
        EXPECT_GT(p.titulo.size(), 4u);
        EXPECT_FALSE(p.artista.empty());
    }
    EXPECT_EQ(t.disco_titulo, "Antología Master Tango en Pasta & Oro (Red Book CD-DA)");
    EXPECT_EQ(t.disco_artista, "Do Zevovav Archivo Histórico");
}

// Which TOC and message the state reports, depending on the drives the fake reports.
TEST(OpticaCd, EstadoSegunLasUnidades) {
    // Sin unidades: el lector virtual bajo la D.
    {
        UnidadesOpticasFalsas u;
        EstadoLectorCd e = leer_estado_lector_cd(u);
        EXPECT_TRUE(e.unidades_detectadas.empty());
        EXPECT_EQ(e.unidad_activa, 'D');
        EXPECT_TRUE(e.disco_presente);
        EXPECT_FALSE(e.bandeja_abierta);
        ASSERT_TRUE(e.toc);
        EXPECT_EQ(e.toc->pistas.size(), 8u);
        EXPECT_EQ(e.mensaje, "Lector Óptico Virtual Activo (Modo Bit-Perfect Red Book)");
        // With no drives at all, no read is ever attempted; the virtual disc is returned straight
        // away.
        EXPECT_EQ(u.lecturas(), 0u);
    }
    // D sin disco y F con uno: las dos letras, y el disco virtual bajo la D.
    {
        // D has no disc and F has a readable three-track TOC, yet the active drive is the first
        // letter, D, and it reports the virtual disc and not F's TOC.
        UnidadesOpticasFalsas u({UnidadFalsa{'D', std::nullopt}, UnidadFalsa{'F', toc_tres_pistas()}});
        EstadoLectorCd e = leer_estado_lector_cd(u);
        EXPECT_EQ(e.unidades_detectadas, (std::vector<char>{'D', 'F'}));
        EXPECT_EQ(e.unidad_activa, 'D');
        EXPECT_TRUE(e.disco_presente);
        ASSERT_TRUE(e.toc);
        EXPECT_EQ(e.toc->letra_unidad, 'D');
        EXPECT_EQ(e.toc->disco_titulo, "Antología Master Tango en Pasta & Oro (Red Book CD-DA)");
        EXPECT_EQ(e.mensaje, "Unidad D: lista con CD-DA reconocido");
    }
    // Un disco legible en la primera unidad: su TOC.
    {
        UnidadesOpticasFalsas u({UnidadFalsa{'E', toc_tres_pistas()}});
        EstadoLectorCd e = leer_estado_lector_cd(u);
        EXPECT_EQ(e.unidad_activa, 'E');
        ASSERT_TRUE(e.toc);
        EXPECT_EQ(e.toc->pistas.size(), 3u);
        EXPECT_EQ(e.toc->duracion_total_segundos, 38.0f);
        EXPECT_EQ(e.mensaje, "Unidad E: lista con CD-DA reconocido");
    }
}

// The fourth field of UnidadFalsa is true for D and false for E, and here that decides which
// expulsion succeeds; a letter the fake does not have gives the access error.
TEST(OpticaCd, Expulsion) {
    UnidadesOpticasFalsas u({UnidadFalsa{'D', std::nullopt, {}, true}, UnidadFalsa{'E', std::nullopt, {}, false}});
    EXPECT_TRUE(expulsar_bandeja_cd(u, 'D').ok());
    auto rechazada = expulsar_bandeja_cd(u, 'E');
    ASSERT_FALSE(rechazada.ok());
    EXPECT_EQ(rechazada.error(), "Fallo al enviar comando de expulsión a E:");
    UnidadesOpticasFalsas ninguna;
    auto sin_unidad = expulsar_bandeja_cd(ninguna, 'D');
    ASSERT_FALSE(sin_unidad.ok());
    EXPECT_EQ(sin_unidad.error(), "No se pudo acceder a la unidad D:");
}

// El JSON del estado sin unidades, byte a byte.
constexpr std::string_view JSON_SIN_UNIDAD =
    R"j({"unidades_detectadas":[],"unidad_activa":"D","disco_presente":true,"bandeja_abierta":false,)j"
    R"j("toc":{"letra_unidad":"D","primer_track":1,"ultimo_track":8,"pistas":[)j"
    R"j({"numero":1,"es_audio":true,"lba_inicio":0,"lba_fin":15900,"duracion_segundos":212.0,"titulo":"01. Farolito de Papel Dorado","artista":"Orquesta Típica del Archivo Zevovav","isrc":"AR-BMD-26-0001"},)j"
    R"j({"numero":2,"es_audio":true,"lba_inicio":16050,"lba_fin":30938,"duracion_segundos":198.5,"titulo":"02. Milonga para un Reloj Parado","artista":"Cuarteto del Farol Sereno","isrc":"AR-BMD-26-0002"},)j"
    R"j({"numero":3,"es_audio":true,"lba_inicio":31088,"lba_fin":56603,"duracion_segundos":340.2,"titulo":"03. Bandoneón en la Bruma de Marzo","artista":"Orquesta Típica del Archivo Zevovav","isrc":"AR-BMD-26-0003"},)j"
    R"j({"numero":4,"es_audio":true,"lba_inicio":56753,"lba_fin":68153,"duracion_segundos":152.0,"titulo":"04. Vals de las Baldosas Flojas","artista":"Trío Baldosa Floja","isrc":"AR-BMD-26-0004"},)j"
    R"j({"numero":5,"es_audio":true,"lba_inicio":68303,"lba_fin":80933,"duracion_segundos":168.4,"titulo":"05. Tinta, Adoquín y Luna","artista":"Sexteto Pasta & Oro","isrc":"AR-BMD-26-0005"},)j"
    R"j({"numero":6,"es_audio":true,"lba_inicio":81083,"lba_fin":91958,"duracion_segundos":145.0,"titulo":"06. El Tranvía de las Once y Cuarto","artista":"Cuarteto del Farol Sereno","isrc":"AR-BMD-26-0006"},)j"
    R"j({"numero":7,"es_audio":true,"lba_inicio":92108,"lba_fin":107408,"duracion_segundos":204.0,"titulo":"07. Candombe de Azotea Sur","artista":"Conjunto Azotea Sur","isrc":"AR-BMD-26-0007"},)j"
    R"j({"numero":8,"es_audio":true,"lba_inicio":107558,"lba_fin":127808,"duracion_segundos":270.0,"titulo":"08. Madrugada en Pasta y Oro","artista":"Sexteto Pasta & Oro","isrc":"AR-BMD-26-0008"}],)j"
    R"j("duracion_total_segundos":1690.1,"disco_titulo":"Antología Master Tango en Pasta & Oro (Red Book CD-DA)",)j"
    R"j("disco_artista":"Do Zevovav Archivo Histórico"},"mensaje":"Lector Óptico Virtual Activo (Modo Bit-Perfect Red Book)"})j";

// The state with no drives, serialized and compared in full with the constant above.
TEST(OpticaCd, JsonSinUnidad) {
    UnidadesOpticasFalsas u;
    EXPECT_EQ(serializar_estado_cd(leer_estado_lector_cd(u)), JSON_SIN_UNIDAD);
}

// An active drive and a TOC that are both absent serialize as null, and the message's quotes and
// newline are escaped.
TEST(OpticaCd, JsonDeCamposAusentesYTextosEscapados) {
    EstadoLectorCd e;
    e.unidades_detectadas = {'D', 'F'};
    e.mensaje = "línea \"1\"\n";
    EXPECT_EQ(serializar_estado_cd(e),
              R"j({"unidades_detectadas":["D","F"],"unidad_activa":null,"disco_presente":false,)j"
              R"j("bandeja_abierta":false,"toc":null,"mensaje":"línea \"1\"\n"})j");
    e.toc = recorrer_toc('F', toc_tres_pistas());
    // The total of 38.0 from the three-track walk stays after the list is cut down to one track,
    // so the serializer writes the stored total without recomputing it; 10.25 keeps both of its
    // decimals.
    e.toc->pistas.resize(1);
    e.toc->pistas[0].duracion_segundos = 10.25f;
    e.toc->pistas[0].isrc = "X";
    const std::string json = serializar_estado_cd(e);
    EXPECT_NE(json.find(R"j("pistas":[{"numero":1,"es_audio":true,"lba_inicio":0,"lba_fin":750,)j"
                        R"j("duracion_segundos":10.25,"titulo":"Pista 01 (CD Audio)","artista":"Artista Red Book",)j"
                        R"j("isrc":"X"}],"duracion_total_segundos":38.0,)j"),
              std::string::npos)
        << json;
}

// Linux sin hardware: una carpeta de dispositivos de prueba.
TEST(OpticaCd, UnidadLinuxSinDisco) {
    // A temporary folder stands in for the device directory, so no optical hardware is needed.
    pruebas::CarpetaTemporal carpeta;
    // The device is a link to /dev/null, so it can be opened but gives no TOC; the state still
    // reports letter E with the eight-track virtual disc.
    std::filesystem::create_symlink("/dev/null", carpeta / "sr1");
    auto u = plataforma::crear_unidades_linux(carpeta.ruta());
    EstadoLectorCd e = leer_estado_lector_cd(*u);
    EXPECT_EQ(e.unidades_detectadas, (std::vector<char>{'E'}));
    EXPECT_EQ(e.unidad_activa, 'E');
    ASSERT_TRUE(e.toc);
    EXPECT_EQ(e.toc->letra_unidad, 'E');
    EXPECT_EQ(e.toc->pistas.size(), 8u);
    EXPECT_EQ(e.mensaje, "Unidad E: lista con CD-DA reconocido");
    // Eject on E, the letter that sr1 maps to, fails with the send error, while D, which has no
    // device, fails with the access error.
    auto r = expulsar_bandeja_cd(*u, 'E');
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Fallo al enviar comando de expulsión a E:");
    auto d = expulsar_bandeja_cd(*u, 'D');
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), "No se pudo acceder a la unidad D:");
}

}  // namespace
}  // namespace ridazer::biblioteca
