/*
 * Reads optical drives on Linux through the cdrom ioctls of srN device nodes and packs the table
 * of contents into the 804-byte layout of construir_toc. UnidadesLinux maps letter D to index 0
 * and so on up to Z at index 22. Each call opens the node again, and the node is closed when the
 * call returns. leer_toc checks the drive status, reads the track range from the TOC header, then
 * one MSF entry per track, then the lead-out.
 */
#include "plataforma/unidades_opticas.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "comun/descriptor_archivo.h"

namespace ridazer::plataforma {

BufferToc construir_toc(std::uint8_t primera, std::uint8_t ultima, std::span<const EntradaToc> entradas) {
    BufferToc b{};
    // Only the first 100 entries are written, and the length counts just those: 12 tracks plus the
    // lead-out give 2 + 13*8 = 106, stored as 0x00 and 0x6A.
    const std::size_t n = std::min(entradas.size(), ENTRADAS_TOC);
    const std::size_t largo = 2 + n * BYTES_ENTRADA_TOC;
    b[0] = static_cast<std::uint8_t>(largo >> 8);
    b[1] = static_cast<std::uint8_t>(largo & 0xFF);
    b[2] = primera;
    b[3] = ultima;
    for (std::size_t k = 0; k < n; ++k) {
        const EntradaToc& e = entradas[k];
        // Entries start after the 4-byte header. Control and address type share byte 1, each
        // masked to 4 bits.
        std::uint8_t* p = b.data() + BYTES_CABECERA_TOC + k * BYTES_ENTRADA_TOC;
        p[1] = static_cast<std::uint8_t>((e.control & 0x0F) | ((e.tipo_direccion & 0x0F) << 4));
        p[2] = e.pista;
        p[5] = e.minutos;
        p[6] = e.segundos;
        p[7] = e.tramas;
    }
    return b;
}

namespace {

using Descriptor = comun::DescriptorArchivo;

// Letras D … Z: "sr0" … "sr22".
constexpr int UNIDADES_MAXIMAS = 'Z' - 'D' + 1;

// ioctl que reintenta si una señal lo interrumpe.
template <class A>
int control(int fd, unsigned long orden, A argumento) {
    int r;
    do {
        r = ::ioctl(fd, orden, argumento);
    } while (r < 0 && errno == EINTR);
    return r;
}

class UnidadesLinux final : public UnidadesOpticas {
public:
    explicit UnidadesLinux(std::filesystem::path carpeta) : carpeta_(std::move(carpeta)) {}

    std::vector<char> unidades() override {
        std::vector<char> r;
        // Each of the 23 indices is checked on its own, so a missing sr1 does not hide sr2. The
        // error_code overload treats an unreadable path as absent instead of throwing.
        for (int i = 0; i < UNIDADES_MAXIMAS; ++i) {
            std::error_code ec;
            if (std::filesystem::exists(ruta(i), ec)) r.push_back(static_cast<char>('D' + i));
        }
        return r;
    }

    std::optional<BufferToc> leer_toc(char letra) override {
        Descriptor d = abrir(letra);
        if (!d.abierto()) return std::nullopt;
        // Sin disco, o con la bandeja abierta, no se pide la TOC.
        const EstadoUnidad estado_unidad = estado_de(d.fd());
        if (estado_unidad == EstadoUnidad::SinDisco || estado_unidad == EstadoUnidad::BandejaAbierta)
            return std::nullopt;
        cdrom_tochdr cabecera{};
        // Any ioctl failure from here on discards the whole TOC.
        if (control(d.fd(), CDROMREADTOCHDR, &cabecera) < 0) return std::nullopt;
        const std::uint8_t primera = cabecera.cdth_trk0;
        const std::uint8_t ultima = cabecera.cdth_trk1;
        std::vector<EntradaToc> entradas;
        // If primera is above ultima, no entry is read and the buffer holds only the header, with
        // length 2.
        if (primera <= ultima) {
            for (unsigned t = primera; t <= ultima && entradas.size() < ENTRADAS_TOC; ++t) {
                auto e = entrada(d.fd(), static_cast<std::uint8_t>(t));
                if (!e) return std::nullopt;
                entradas.push_back(*e);
            }
            // The lead-out is read only if a slot is left, so a disc listing 100 tracks gets none.
            if (entradas.size() < ENTRADAS_TOC) {
                auto e = entrada(d.fd(), CDROM_LEADOUT);
                if (!e) return std::nullopt;
                entradas.push_back(*e);
            }
        }
        return construir_toc(primera, ultima, entradas);
    }

    EstadoUnidad estado(char letra) override {
        Descriptor d = abrir(letra);
        if (!d.abierto()) return EstadoUnidad::SinInformacion;
        return estado_de(d.fd());
    }

    std::optional<FalloExpulsion> expulsar(char letra) override {
        Descriptor d = abrir(letra);
        if (!d.abierto()) return FalloExpulsion::NoSePudoAbrir;
        // Una bandeja bloqueada no sale: se desbloquea antes (si no se puede, se intenta igual).
        (void)control(d.fd(), CDROM_LOCKDOOR, 0);
        if (control(d.fd(), CDROMEJECT, 0) < 0) return FalloExpulsion::ComandoRechazado;
        return std::nullopt;
    }

private:
    std::filesystem::path ruta(int indice) const { return carpeta_ / ("sr" + std::to_string(indice)); }

    Descriptor abrir(char letra) const {
        // Lowercase letters are accepted: 'f' opens sr2. A letter outside D to Z gives descriptor
        // -1, which callers see as not open.
        if (letra >= 'a' && letra <= 'z') letra = static_cast<char>(letra - 'a' + 'A');
        if (letra < 'D' || letra > 'Z') return Descriptor(-1);
        // Sin bloqueo: una unidad sin disco se abre igual, y abrir nunca espera.
        return Descriptor(::open(ruta(letra - 'D').c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }

    static EstadoUnidad estado_de(int fd) {
        // The ioctl returns the status as its result. An error (-1) or any other status, such as
        // CDS_NO_INFO, becomes SinInformacion.
        switch (control(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT)) {
            case CDS_NO_DISC: return EstadoUnidad::SinDisco;
            case CDS_TRAY_OPEN: return EstadoUnidad::BandejaAbierta;
            case CDS_DRIVE_NOT_READY: return EstadoUnidad::NoLista;
            case CDS_DISC_OK: return EstadoUnidad::DiscoListo;
            default: return EstadoUnidad::SinInformacion;
        }
    }

    static std::optional<EntradaToc> entrada(int fd, std::uint8_t pista) {
        cdrom_tocentry e{};
        e.cdte_track = pista;
        e.cdte_format = CDROM_MSF;
        if (control(fd, CDROMREADTOCENTRY, &e) < 0) return std::nullopt;
        EntradaToc r;
        r.pista = pista;
        r.control = e.cdte_ctrl;
        r.tipo_direccion = e.cdte_adr;
        r.minutos = e.cdte_addr.msf.minute;
        r.segundos = e.cdte_addr.msf.second;
        r.tramas = e.cdte_addr.msf.frame;
        return r;
    }

    std::filesystem::path carpeta_;
};

}  // namespace

std::unique_ptr<UnidadesOpticas> crear_unidades_linux(std::filesystem::path carpeta_dispositivos) {
    return std::make_unique<UnidadesLinux>(std::move(carpeta_dispositivos));
}

std::unique_ptr<UnidadesOpticas> crear_unidades_sistema() {
    const char* v = std::getenv(VARIABLE_CARPETA_DISPOSITIVOS);
    // An empty variable counts as unset, so /dev is used.
    return crear_unidades_linux(v && *v ? std::filesystem::path(v) : std::filesystem::path("/dev"));
}

}  // namespace ridazer::plataforma
