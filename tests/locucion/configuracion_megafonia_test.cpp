/*
 * Tests crear_configuracion_megafonia, which builds the announcement settings under a base folder.
 * It makes the cache_anuncios and voces_locales folders, fills in the default voice and four
 * built-in announcement rows, and takes the two API keys and the read token from an optional
 * lookup function. It also tests anuncio_rapido, which maps an exact id to its alert and text and
 * any other id to a default.
 */
#include "locucion/configuracion_megafonia.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "apoyo/carpeta_temporal.h"

namespace ridazer::locucion {
namespace {

namespace fs = std::filesystem;

class BaseTemporal : public ::testing::Test {
protected:
    pruebas::CarpetaTemporal temporal_;
    // Declared after temporal_ so it is initialised from the created folder.
    fs::path base_ = temporal_.ruta();
};

TEST_F(BaseTemporal, CreaLasDosCarpetasVaciasYDespuesNoCambiaNada) {
    const auto c = crear_configuracion_megafonia(base_);
    EXPECT_EQ(c.carpeta_cache, base_ / "cache_anuncios");
    EXPECT_EQ(c.carpeta_voces, base_ / "voces_locales");
    for (const auto& carpeta : {c.carpeta_cache, c.carpeta_voces}) {
        ASSERT_TRUE(fs::is_directory(carpeta)) << carpeta;
        EXPECT_TRUE(fs::is_empty(carpeta));
    }
    std::ofstream(c.carpeta_voces / "modelo.onnx") << "x";
    // A second call must leave an existing folder untouched: its write time and contents stay the
    // same and the base still holds only the two folders.
    const auto antes = fs::last_write_time(c.carpeta_voces);
    crear_configuracion_megafonia(base_);
    EXPECT_EQ(fs::last_write_time(c.carpeta_voces), antes);
    EXPECT_TRUE(fs::exists(c.carpeta_voces / "modelo.onnx"));
    EXPECT_EQ(std::distance(fs::directory_iterator(base_), fs::directory_iterator()), 2);
}

TEST_F(BaseTemporal, UnArchivoEnElCaminoNoImpideConstruirla) {
    // A regular file already named cache_anuncios keeps that folder from being created; the call
    // must still return a full configuration and leave the file in place.
    std::ofstream(base_ / "cache_anuncios") << "estorbo";
    const auto c = crear_configuracion_megafonia(base_);
    EXPECT_TRUE(fs::is_regular_file(base_ / "cache_anuncios"));
    EXPECT_TRUE(fs::is_directory(c.carpeta_voces));
    EXPECT_EQ(c.anuncios.size(), 4u);
}

TEST_F(BaseTemporal, FilasIncorporadasYCredencialesDelAlmacen) {
    auto c = crear_configuracion_megafonia(base_);
    EXPECT_EQ(c.voz_defecto, "es_AR-daniela-high");
    ASSERT_EQ(c.anuncios.size(), 4u);
    EXPECT_EQ(c.anuncios[0].id, "aviso_cocina");
    EXPECT_EQ(c.anuncios[1].nombre, "Bienvenida al Salón");
    EXPECT_EQ(c.anuncios[1].texto,
              "Bienvenidos a Do Zevovav. Les deseamos una velada inolvidable con la mejor música y gastronomía.");
    EXPECT_EQ(c.anuncios[2].archivo_wav, "degustacion.wav");
    EXPECT_FLOAT_EQ(c.anuncios[3].duracion_seg, 5.6f);
    // With no lookup function every credential is empty.
    EXPECT_FALSE(c.clave_openai || c.clave_elevenlabs || c.token_lectura);

    // std::less<> lets find take the string_view key without building a std::string.
    std::map<std::string, std::string, std::less<>> almacen{{"clave_api_openai", "sk-prueba"},
                                                            {"clave_api_elevenlabs", ""}};
    c = crear_configuracion_megafonia(base_, [&](std::string_view k) -> std::optional<std::string> {
        if (auto it = almacen.find(k); it != almacen.end()) return it->second;
        return std::nullopt;
    });
    EXPECT_EQ(c.clave_openai, std::optional<std::string>("sk-prueba"));
    EXPECT_FALSE(c.clave_elevenlabs);  // vacía cuenta como ausente
    EXPECT_FALSE(c.token_lectura);
}

TEST(AnuncioRapido, TablaConIdsExactos) {
    EXPECT_EQ(anuncio_rapido("aviso_cocina").alerta, "campana_cena");
    EXPECT_EQ(anuncio_rapido("bienvenida").texto,
              "Bienvenidos a Do Zevovav. Les deseamos una velada inolvidable con la mejor música.");
    EXPECT_EQ(anuncio_rapido("degustacion").alerta, "gong_ceremonial");
    EXPECT_EQ(anuncio_rapido("despedida").alerta, "chime_aeropuerto");
    // Ids match exactly: different case, empty, a leading space or an unknown id all get the
    // default alert and text.
    for (std::string_view otro : {"Bienvenida", "", " bienvenida", "xyz"}) {
        EXPECT_EQ(anuncio_rapido(otro).alerta, "chime_tubular") << otro;
        EXPECT_EQ(anuncio_rapido(otro).texto, "Aviso del salón principal.") << otro;
    }
}

}  // namespace
}  // namespace ridazer::locucion
