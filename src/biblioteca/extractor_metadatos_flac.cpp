#include "biblioteca/extractor_metadatos_flac.h"
#include "comun/texto_utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "biblioteca/claves_texto.h"

namespace ridazer::biblioteca {

namespace {

constexpr size_t VENTANA = 64 * 1024;

class Archivo {
public:
    explicit Archivo(const std::filesystem::path& ruta) : fd_(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~Archivo() {
        if (fd_ >= 0) ::close(fd_);
    }
    Archivo(const Archivo&) = delete;
    Archivo& operator=(const Archivo&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Lee exactamente n bytes en pos: de la ventana si están en ella, si no del archivo.
bool leer(int fd, const uint8_t* ventana, size_t lleno, uint64_t pos, uint64_t n, std::vector<uint8_t>& destino) {
    destino.resize(n);
    if (pos + n <= lleno) {
        std::memcpy(destino.data(), ventana + pos, n);
        return true;
    }
    uint64_t hecho = 0;
    while (hecho < n) {
        ssize_t r = ::pread(fd, destino.data() + hecho, n - hecho, static_cast<off_t>(pos + hecho));
        if (r <= 0) return false;
        hecho += static_cast<uint64_t>(r);
    }
    return true;
}

bool leer_comentarios(const std::vector<uint8_t>& b, CabecerasFlac& c) {
    uint64_t pos = 0;
    auto quedan = [&](uint64_t n) { return pos + n <= b.size(); };
    if (!quedan(4)) return false;
    uint64_t vendedor = le32(&b[pos]);
    pos += 4;
    if (!quedan(vendedor + 4)) return false;
    pos += vendedor;
    uint64_t cuantos = le32(&b[pos]);
    pos += 4;
    for (uint64_t i = 0; i < cuantos; ++i) {
        if (!quedan(4)) return false;
        uint64_t largo = le32(&b[pos]);
        pos += 4;
        if (!quedan(largo)) return false;
        std::string_view campo(reinterpret_cast<const char*>(&b[pos]), largo);
        pos += largo;
        size_t igual = campo.find('=');
        if (igual == std::string_view::npos || igual == 0) continue;
        std::string clave(campo.substr(0, igual));
        for (char& ch : clave)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        // Imágenes guardadas como comentario: no son etiquetas de texto.
        if (clave == "metadata_block_picture" || clave == "coverart") {
            c.con_imagen = true;
            continue;
        }
        c.comentarios.emplace_back(std::move(clave), comun::utf8_con_reemplazo(campo.substr(igual + 1)));
    }
    return true;
}

}  // namespace

std::optional<CabecerasFlac> leer_cabeceras_flac(const std::filesystem::path& ruta) {
    Archivo archivo(ruta);
    if (archivo.fd() < 0) return std::nullopt;
    thread_local std::unique_ptr<uint8_t[]> reservada;
    if (!reservada) reservada = std::make_unique<uint8_t[]>(VENTANA);
    uint8_t* ventana = reservada.get();
    ssize_t n = ::pread(archivo.fd(), ventana, VENTANA, 0);
    if (n < 4 + 4 + 34 || std::memcmp(ventana, "fLaC", 4) != 0) return std::nullopt;
    const size_t lleno = static_cast<size_t>(n);

    CabecerasFlac c;
    bool con_info = false, con_comentarios = false;
    uint64_t pos = 4;
    std::vector<uint8_t> bloque;
    while (true) {
        if (!leer(archivo.fd(), ventana, lleno, pos, 4, bloque)) return std::nullopt;
        bool ultimo = (bloque[0] & 0x80) != 0;
        uint8_t tipo = bloque[0] & 0x7F;
        uint64_t largo = (uint64_t(bloque[1]) << 16) | (uint64_t(bloque[2]) << 8) | uint64_t(bloque[3]);
        pos += 4;
        if (tipo == 0) {
            // STREAMINFO: frecuencia (20 bits), canales - 1 (3), bits - 1 (5), muestras (36).
            if (con_info || largo != 34 || !leer(archivo.fd(), ventana, lleno, pos, largo, bloque)) return std::nullopt;
            const uint8_t* s = &bloque[10];
            c.sample_rate = (uint32_t(s[0]) << 12) | (uint32_t(s[1]) << 4) | (s[2] >> 4);
            c.canales = ((s[2] >> 1) & 0x07) + 1;
            c.bits_por_muestra = (((s[2] & 0x01) << 4) | (s[3] >> 4)) + 1;
            c.muestras = (uint64_t(s[3] & 0x0F) << 32) | (uint64_t(s[4]) << 24) | (uint64_t(s[5]) << 16) |
                         (uint64_t(s[6]) << 8) | uint64_t(s[7]);
            con_info = true;
        } else if (tipo == 4 && !con_comentarios) {
            if (!leer(archivo.fd(), ventana, lleno, pos, largo, bloque) || !leer_comentarios(bloque, c))
                return std::nullopt;
            con_comentarios = true;
        } else if (tipo == 6) {
            c.con_imagen = true;
        } else if (tipo == 127) {
            return std::nullopt;  // tipo no válido
        }
        pos += largo;
        if (ultimo) break;
    }
    if (!con_info || c.sample_rate == 0) return std::nullopt;
    return c;
}

}  // namespace ridazer::biblioteca
