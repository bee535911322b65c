// Lectura de archivos que el programa no creó (sólo regulares, sin esperar a
// una tubería) y escritura por temporal renombrado.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "comun/archivo_regular.h"

namespace ridazer::comun {
namespace {

using pruebas::CarpetaTemporal;
namespace fs = std::filesystem;

// The fixture holds a regular file, a directory, a FIFO and symlinks to a file and to the FIFO. A
// FIFO opened for reading blocks until a writer appears, so the two-second bound below catches any
// call that waits on it instead of rejecting it.
TEST(ArchivoRegular, SoloArchivosRegularesYSinEsperar) {
    CarpetaTemporal tmp;
    pruebas::escribir_archivo(tmp / "a.txt", "hola");
    fs::create_directory(tmp / "carpeta");
    ASSERT_EQ(::mkfifo((tmp / "tuberia.cue").c_str(), 0600), 0);
    fs::create_symlink(tmp / "a.txt", tmp / "enlace");
    fs::create_symlink(tmp / "tuberia.cue", tmp / "enlace_tuberia");

    EXPECT_EQ(leer_archivo_regular(tmp / "a.txt", 100), "hola");
    EXPECT_EQ(leer_archivo_regular(tmp / "enlace", 100), "hola");  // el enlace lleva al archivo
    // The cap is inclusive. The 4-byte file read with cap 4 succeeds, but with cap 3 the whole
    // read is refused rather than truncated, whereas the prefix variant returns the first 3 bytes.
    EXPECT_EQ(leer_archivo_regular(tmp / "a.txt", 4), "hola");
    EXPECT_EQ(leer_archivo_regular(tmp / "a.txt", 3), std::nullopt);  // pasa del tope
    EXPECT_EQ(leer_prefijo_archivo_regular(tmp / "a.txt", 3), "hol");
    EXPECT_TRUE(es_archivo_regular(tmp / "enlace"));

    const auto inicio = std::chrono::steady_clock::now();
    for (const char* n : {"carpeta", "tuberia.cue", "enlace_tuberia", "no_existe"}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(abrir_archivo_regular(tmp / n).has_value());
        EXPECT_EQ(leer_archivo_regular(tmp / n, 100), std::nullopt);
        EXPECT_FALSE(es_archivo_regular(tmp / n));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));

    auto a = abrir_archivo_regular(tmp / "a.txt");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->tamano, 4u);
    char b[2];
    // A read at offset 2 gives bytes 2 and 3 of "hola", which are "la". At offset 3 only one byte
    // remains, so asking for 2 must fail instead of returning a short read.
    EXPECT_TRUE(leer_exacto(a->descriptor.fd(), 2, b, 2));
    EXPECT_EQ(std::string(b, 2), "la");
    EXPECT_FALSE(leer_exacto(a->descriptor.fd(), 3, b, 2));  // el archivo se acaba antes
}

// The test checks three things: the replacement is a new file renamed over the old one, it ends
// with mode 0644, and the folder ends with no leftover temporary.
TEST(ArchivoRegular, EscrituraAtomicaSustituyeEnteroSinRestos) {
    CarpetaTemporal tmp;
    const fs::path destino = tmp / "tapa.jpg";
    ASSERT_TRUE(escribir_archivo_atomico(destino, "primera"));
    // The inode identifies the file behind the path. Renaming a new file over it changes the
    // inode, while truncating and rewriting in place keeps it.
    const auto inodo = [&] {
        struct stat st {};
        ::stat(destino.c_str(), &st);
        return st.st_ino;
    };
    const auto antes = inodo();
    // The string is built with an explicit length of 9 and has a NUL at byte 7, so the write must
    // use the size and not stop at the NUL.
    ASSERT_TRUE(escribir_archivo_atomico(destino, std::string("segunda\0!", 9)));
    EXPECT_EQ(pruebas::leer_archivo(destino), std::string("segunda\0!", 9));
    EXPECT_NE(inodo(), antes) << "un archivo nuevo renombrado encima, no el viejo truncado";
    // Masking with perms::all drops the special bits, so only rw-r--r-- is compared.
    EXPECT_EQ(fs::status(destino).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    int entradas = 0;
    // Only the destination may be listed; a surviving temporary would raise the count above 1.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.ruta())) ++entradas;
    EXPECT_EQ(entradas, 1);
    // Una carpeta que no existe: falla sin dejar nada.
    EXPECT_FALSE(escribir_archivo_atomico(tmp / "no" / "x.jpg", "x"));
}

}  // namespace
}  // namespace ridazer::comun
