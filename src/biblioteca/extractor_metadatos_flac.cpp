#include "biblioteca/extractor_metadatos_flac.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "comun/archivo_regular.h"
#include "comun/texto_ascii.h"
#include "comun/texto_utf8.h"
#include "lib/taglib/etiquetas_taglib.h"

namespace ridazer::biblioteca {

namespace {

constexpr uint8_t BLOQUE_STREAMINFO = 0;
constexpr uint8_t BLOQUE_COMENTARIOS = 4;
constexpr uint8_t BLOQUE_IMAGEN = 6;
constexpr uint8_t BLOQUE_INVALIDO = 127;

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Lectura posicional de un archivo regular a través de una ventana pequeña:
// la primera lectura trae el comienzo del archivo (donde caben STREAMINFO y
// los comentarios de casi cualquier FLAC) y cada lectura que cae fuera la
// vuelve a llenar desde ahí, así las cabeceras de bloque que siguen salen de
// la misma. Leer poco importa: cada byte copiado del archivo viene de memoria
// fría y una ventana grande costaba más que las llamadas que ahorraba.
class LectorFlac {
public:
    explicit LectorFlac(const std::filesystem::path& ruta) {
        auto a = comun::abrir_archivo_regular(ruta);
        if (!a) return;
        archivo_ = std::move(a->descriptor);
        mtime_ = a->mtime_segundos;
        // Una ventana por hilo, reutilizada (la lectura no se anida).
        thread_local std::unique_ptr<uint8_t[]> reservada;
        if (!reservada) reservada = std::make_unique<uint8_t[]>(VENTANA);
        ventana_ = reservada.get();
        cargar(0, PRIMERA_LECTURA);
    }
    bool abierto() const { return archivo_.abierto(); }
    int64_t mtime() const { return mtime_; }
    // Exactamente n bytes desde pos, o falso.
    bool leer(uint64_t pos, uint64_t n, uint8_t* destino) {
        if (n == 0) return true;  // destino puede ser nulo (un vector vacío)
        if (n <= VENTANA && !dentro(pos, n)) cargar(pos, VENTANA);
        if (dentro(pos, n)) {
            std::memcpy(destino, ventana_ + (pos - inicio_), n);
            return true;
        }
        return comun::leer_exacto(archivo_.fd(), pos, destino, n);
    }
    bool leer(uint64_t pos, uint64_t n, std::vector<uint8_t>& destino) {
        destino.resize(n);
        return leer(pos, n, destino.data());
    }

private:
    static constexpr size_t PRIMERA_LECTURA = 1024;
    static constexpr size_t VENTANA = 4096;
    bool dentro(uint64_t pos, uint64_t n) const { return pos >= inicio_ && pos - inicio_ + n <= lleno_; }
    void cargar(uint64_t pos, size_t n) {
        ssize_t r = ::pread(archivo_.fd(), ventana_, n, static_cast<off_t>(pos));
        inicio_ = pos;
        lleno_ = r > 0 ? static_cast<size_t>(r) : 0;
    }
    comun::DescriptorArchivo archivo_;
    int64_t mtime_ = 0;
    uint8_t* ventana_ = nullptr;
    uint64_t inicio_ = 0;
    size_t lleno_ = 0;
};

// Dónde empieza "fLaC": al principio, o tras un ID3v2 que lo precede. Nada si no es un FLAC.
std::optional<uint64_t> inicio_flac(LectorFlac& l, bool& con_id3v2) {
    uint8_t c[10];
    if (!l.leer(0, 4, c)) return std::nullopt;
    if (std::memcmp(c, "fLaC", 4) == 0) return 4;
    if (std::memcmp(c, "ID3", 3) != 0 || !l.leer(0, 10, c)) return std::nullopt;
    // Tamaño "syncsafe" de 28 bits; un pie de 10 bytes si lo anuncia la cabecera.
    uint64_t tam = (uint64_t(c[6] & 0x7F) << 21) | (uint64_t(c[7] & 0x7F) << 14) | (uint64_t(c[8] & 0x7F) << 7) |
                   uint64_t(c[9] & 0x7F);
    uint64_t pos = 10 + tam + ((c[5] & 0x10) ? 10 : 0);
    if (!l.leer(pos, 4, c) || std::memcmp(c, "fLaC", 4) != 0) return std::nullopt;
    con_id3v2 = true;
    return pos + 4;
}

// Recorre los bloques de metadatos: `f(tipo, pos, largo)` devuelve falso para
// parar. Falso si una cabecera no se puede leer o el tipo no es válido.
template <class F>
bool recorrer_bloques(LectorFlac& l, uint64_t pos, F&& f) {
    while (true) {
        uint8_t cabecera[4];
        if (!l.leer(pos, 4, cabecera)) return false;
        pos += 4;
        const bool ultimo = (cabecera[0] & 0x80) != 0;
        const uint8_t tipo = cabecera[0] & 0x7F;
        const uint64_t largo = (uint64_t(cabecera[1]) << 16) | (uint64_t(cabecera[2]) << 8) | uint64_t(cabecera[3]);
        if (tipo == BLOQUE_INVALIDO) return false;
        if (!f(tipo, pos, largo)) return true;
        if (ultimo) return true;
        pos += largo;
    }
}

// Los datos de imagen de un bloque PICTURE (o de su copia en un comentario):
// tipo, MIME, descripción, medidas, y los n bytes desde 32 + m + d.
bool datos_de_imagen(const uint8_t* b, uint64_t largo, std::vector<uint8_t>& salida) {
    // Aritmética de 64 bits: ninguna suma de longitudes de 32 bits desborda.
    if (largo < 8) return false;
    const uint64_t m = be32(b + 4);
    if (8 + m + 4 > largo) return false;
    const uint64_t d = be32(b + 8 + m);
    const uint64_t pos_n = 28 + m + d;
    if (pos_n + 4 > largo) return false;
    const uint64_t n = be32(b + pos_n);
    const uint64_t inicio = 32 + m + d;
    if (inicio + n > largo) return false;
    salida.assign(b + inicio, b + inicio + n);
    return true;
}

// Base64 estándar (con relleno "=" opcional); nada ante otro carácter.
std::optional<std::vector<uint8_t>> base64(std::string_view t) {
    auto valor = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    while (!t.empty() && t.back() == '=') t.remove_suffix(1);
    std::vector<uint8_t> r;
    r.reserve(t.size() * 3 / 4);
    uint32_t acumulado = 0;
    int bits = 0;
    for (char c : t) {
        const int v = valor(c);
        if (v < 0) return std::nullopt;
        acumulado = (acumulado << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            r.push_back(static_cast<uint8_t>(acumulado >> bits));
        }
    }
    return r;
}

bool es_clave_imagen(std::string_view clave_minusculas) {
    return clave_minusculas == "metadata_block_picture" || clave_minusculas == "coverart";
}

}  // namespace

std::optional<CabecerasFlac> leer_cabeceras_flac(const std::filesystem::path& ruta) {
    LectorFlac lector(ruta);
    if (!lector.abierto()) return std::nullopt;
    CabecerasFlac c;
    c.mtime_segundos = lector.mtime();
    auto inicio = inicio_flac(lector, c.con_id3v2);
    if (!inicio) return std::nullopt;

    bool con_info = false, con_comentarios = false, roto = false;
    std::vector<uint8_t> bloque;
    bool completo = recorrer_bloques(lector, *inicio, [&](uint8_t tipo, uint64_t pos, uint64_t largo) {
        if (tipo == BLOQUE_STREAMINFO) {
            // Frecuencia (20 bits), canales - 1 (3), bits - 1 (5), muestras (36).
            if (con_info || largo != 34 || !lector.leer(pos, largo, bloque)) return !(roto = true);
            const uint8_t* s = &bloque[10];
            c.sample_rate = (uint32_t(s[0]) << 12) | (uint32_t(s[1]) << 4) | (s[2] >> 4);
            c.canales = ((s[2] >> 1) & 0x07) + 1;
            c.bits_por_muestra = (((s[2] & 0x01) << 4) | (s[3] >> 4)) + 1;
            c.muestras = (uint64_t(s[3] & 0x0F) << 32) | (uint64_t(s[4]) << 24) | (uint64_t(s[5]) << 16) |
                         (uint64_t(s[6]) << 8) | uint64_t(s[7]);
            con_info = true;
        } else if (tipo == BLOQUE_COMENTARIOS && !con_comentarios) {
            if (!lector.leer(pos, largo, bloque)) return !(roto = true);
            auto campos = lib::taglib::leer_comentarios_vorbis(
                std::string_view(reinterpret_cast<const char*>(bloque.data()), bloque.size()));
            if (!campos) return !(roto = true);
            for (auto& e : *campos) {
                std::string clave = comun::minusculas_ascii(e.clave);
                // Imágenes guardadas como comentario: no son etiquetas de texto.
                if (es_clave_imagen(clave)) {
                    c.con_imagen = true;
                    continue;
                }
                c.comentarios.emplace_back(std::move(clave), comun::utf8_con_reemplazo(e.valor));
            }
            con_comentarios = true;
        } else if (tipo == BLOQUE_IMAGEN) {
            c.con_imagen = true;
        }
        return true;
    });
    if (!completo || roto || !con_info || c.sample_rate == 0) return std::nullopt;
    return c;
}

VeredictoImagenFlac imagen_flac(const std::filesystem::path& ruta, std::vector<uint8_t>& salida) {
    LectorFlac lector(ruta);
    if (!lector.abierto()) return VeredictoImagenFlac::NoEsFlac;
    bool con_id3v2 = false;
    auto inicio = inicio_flac(lector, con_id3v2);
    if (!inicio) return VeredictoImagenFlac::NoEsFlac;

    std::optional<VeredictoImagenFlac> veredicto;
    // La primera imagen en un comentario, por si no hay ningún bloque PICTURE.
    std::optional<std::vector<uint8_t>> de_comentario;
    std::vector<uint8_t> bloque;
    bool completo = recorrer_bloques(lector, *inicio, [&](uint8_t tipo, uint64_t pos, uint64_t largo) {
        if (tipo == BLOQUE_IMAGEN) {
            veredicto = lector.leer(pos, largo, bloque) && datos_de_imagen(bloque.data(), largo, salida)
                            ? VeredictoImagenFlac::Imagen
                            : VeredictoImagenFlac::Ilegible;
            return false;
        }
        if (tipo == BLOQUE_COMENTARIOS && !de_comentario && lector.leer(pos, largo, bloque)) {
            auto campos = lib::taglib::leer_comentarios_vorbis(
                std::string_view(reinterpret_cast<const char*>(bloque.data()), bloque.size()));
            for (const auto& e : campos ? *campos : std::vector<lib::taglib::Etiqueta>{}) {
                if (comun::minusculas_ascii(e.clave) != "metadata_block_picture") continue;
                auto crudo = base64(e.valor);
                std::vector<uint8_t> datos;
                if (crudo && datos_de_imagen(crudo->data(), crudo->size(), datos)) {
                    de_comentario = std::move(datos);
                    break;
                }
            }
        }
        return true;
    });
    if (veredicto) return *veredicto;
    if (de_comentario) {
        salida = std::move(*de_comentario);
        return VeredictoImagenFlac::Imagen;
    }
    return completo ? VeredictoImagenFlac::SinImagen : VeredictoImagenFlac::Ilegible;
}

}  // namespace ridazer::biblioteca
