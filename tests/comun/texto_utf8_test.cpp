#include "comun/texto_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace ridazer::comun {
namespace {

// Cada secuencia, sola y tras 0 a 17 bytes ASCII (cruza los tramos de ocho
// bytes que se miran de una vez), con y sin ASCII detrás.
TEST(TextoUtf8, ValidezEnCualquierPosicion) {
    struct Caso {
        std::string bytes;
        bool valida;
    };
    const Caso casos[] = {
        {"", true},
        {"\xC3\xB1", true},           // ñ
        {"\xE2\x82\xAC", true},       // €
        {"\xF0\x9F\x8E\xB5", true},   // nota musical
        {"\x7F", true},
        {"\x80", false},              // continuación suelta
        {"\xC3", false},              // cortada
        {"\xC0\xAF", false},          // larga de más
        {"\xED\xA0\x80", false},      // sustituto
        {"\xF4\x90\x80\x80", false},  // pasa de U+10FFFF
        {"\xFF", false},
    };
    for (const auto& c : casos)
        for (std::size_t antes = 0; antes < 18; ++antes)
            for (std::size_t despues : {0, 1, 9}) {
                const std::string t = std::string(antes, 'a') + c.bytes + std::string(despues, 'z');
                EXPECT_EQ(es_utf8_valido(t), c.valida) << antes << "+" << c.bytes.size() << "+" << despues;
            }
    EXPECT_FALSE(es_utf8_valido(std::string(64, 'a') + "\xC3" + std::string(64, 'b')));
    EXPECT_TRUE(es_utf8_valido(std::string(64, 'a') + "\xC3\xA9" + std::string(64, 'b')));
}

}  // namespace
}  // namespace ridazer::comun
