// Las listas de pasos guardadas: escritura compacta, ida y vuelta, la forma de
// arreglo y la lectura estricta con sus textos de error.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "musica/registros_analisis.h"

namespace ridazer::musica {
namespace {

// Times are written with at least one decimal ("0.0", "2.0"), keys appear in the order t, c, pc,
// and reading the text back restores every field exactly. An empty list serialises as "[]".
TEST(RegistrosAnalisis, AcordesIdaYVuelta) {
    const std::vector<AcordePaso> pasos = {{0.0f, "C", {0, 4, 7}}, {2.0f, "G", {7, 11, 2}}};
    const std::string texto = serializar_lista_acordes(pasos);
    EXPECT_EQ(texto, R"([{"t":0.0,"c":"C","pc":[0,4,7]},{"t":2.0,"c":"G","pc":[7,11,2]}])");
    auto leidos = leer_lista_acordes(texto);
    ASSERT_TRUE(leidos.ok()) << leidos.error();
    ASSERT_EQ(leidos->size(), 2u);
    EXPECT_EQ((*leidos)[0].t, 0.0f);
    EXPECT_EQ((*leidos)[0].c, "C");
    EXPECT_EQ((*leidos)[0].pc, (std::vector<std::uint8_t>{0, 4, 7}));
    EXPECT_EQ((*leidos)[1].t, 2.0f);
    EXPECT_EQ((*leidos)[1].c, "G");
    EXPECT_EQ((*leidos)[1].pc, (std::vector<std::uint8_t>{7, 11, 2}));
    EXPECT_EQ(serializar_lista_acordes({}), "[]");
}

TEST(RegistrosAnalisis, SeccionesFlotantesYTextos) {
    const std::vector<SeccionPaso> pasos = {
        {158.0f, "Outro"}, {0.1f, "Canción \"1\"\n"}, {std::numeric_limits<float>::infinity(), "x"}};
    EXPECT_EQ(serializar_lista_secciones(pasos),
              R"([{"t":158.0,"s":"Outro"},{"t":0.1,"s":"Canción \"1\"\n"},{"t":null,"s":"x"}])");
    auto leidas = leer_lista_secciones(serializar_lista_secciones({pasos[0], pasos[1]}));
    ASSERT_TRUE(leidas.ok()) << leidas.error();
    EXPECT_EQ((*leidas)[1].t, 0.1f);
    EXPECT_EQ((*leidas)[1].s, "Canción \"1\"\n");
}

// The reader accepts positional arrays [t, c, pc] as well as objects. Keys may come in any order,
// unknown keys are skipped even when repeated or nested, t may be an integer, and whitespace
// around the list is allowed.
TEST(RegistrosAnalisis, FormasAdmitidas) {
    // Arreglo por posición, claves en otro orden, claves ajenas (también
    // repetidas), enteros para t y blancos alrededor.
    auto a = leer_lista_acordes(
        " [ [4, \"Am\", [9,0,4]], {\"pc\":[],\"x\":1,\"x\":{\"t\":1},\"c\":\"D\",\"t\":6.5} ]\n");
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ((*a)[0].t, 4.0f);
    EXPECT_EQ((*a)[0].pc, (std::vector<std::uint8_t>{9, 0, 4}));
    EXPECT_EQ((*a)[1].c, "D");
    EXPECT_EQ((*a)[1].t, 6.5f);
    auto s = leer_lista_secciones("[[27,\"Verso 1\"]]");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ((*s)[0].s, "Verso 1");
}

// Each case names a fragment its error text must contain. Arrays need exactly 3 (acordes) or 2
// (secciones) elements, and pc values must be integers from 0 to 255. A known field may not
// repeat, and trailing or unclosed JSON is invalid.
TEST(RegistrosAnalisis, ListasIlegibles) {
    struct Caso {
        const char* texto;
        bool acordes;
        const char* en_error;
    };
    const Caso casos[] = {
        {R"([{"t":0,"c":"C"}])", true, "falta el campo `pc` de struct AcordePaso"},
        {R"([{"t":0,"c":"C","pc":[0,256]}])", true, "256"},
        {R"([{"t":0,"c":"C","pc":[0,-1]}])", true, "u8"},
        {R"([{"t":0,"c":"C","pc":[0.0]}])", true, "u8"},
        {R"([{"t":0,"c":"C","pc":[0],"t":1}])", true, "campo `t` repetido en struct AcordePaso"},
        {R"([[0,"C"]])", true, "struct AcordePaso with 3 elements"},
        {R"([[0,"C",[0],1]])", true, "struct AcordePaso with 3 elements"},
        {R"([5])", true, "struct AcordePaso"},
        {R"([{"t":"0","c":"C","pc":[]}])", true, "número"},
        {R"([{"t":null,"c":"C","pc":[]}])", true, "número"},
        {R"({"t":0})", true, "struct AcordePaso"},
        {R"([] [])", true, "JSON no válido"},
        {R"([{"t":0,"c":"C","pc":[]})", true, "JSON no válido"},
        {R"([[0]])", false, "struct SeccionPaso with 2 elements"},
        {R"([{"s":"Intro"}])", false, "falta el campo `t` de struct SeccionPaso"},
        {R"([{"t":0,"s":1}])", false, "texto"},
        {R"([{"t":0,"s":"a","s":"b"}])", false, "campo `s` repetido en struct SeccionPaso"},
        {R"(["Intro"])", false, "struct SeccionPaso"},
    };
    for (const Caso& c : casos) {
        // The lambdas pick the reader for the case. A success is mapped to "<legible>" so that the
        // find fails with a readable message.
        const std::string error = c.acordes ? [&] {
            auto r = leer_lista_acordes(c.texto);
            return r.ok() ? std::string("<legible>") : r.error();
        }()
                                            : [&] {
                                                  auto r = leer_lista_secciones(c.texto);
                                                  return r.ok() ? std::string("<legible>") : r.error();
                                              }();
        EXPECT_NE(error.find(c.en_error), std::string::npos) << c.texto << " → " << error;
    }
}

}  // namespace
}  // namespace ridazer::musica
