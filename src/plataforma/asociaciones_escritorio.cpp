#include "plataforma/asociaciones_escritorio.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "comun/texto_utf8.h"
#include "plataforma/procesos.h"

namespace ridazer::plataforma {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view TIPOS_MIME =
    "audio/flac;audio/x-wav;audio/mpeg;audio/x-ape;audio/x-wavpack;audio/mp4;audio/aac;audio/ogg;"
    "audio/x-opus+ogg;audio/x-dsf;audio/x-dff;";

std::optional<std::string> leer_archivo(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool escribir_todo(int fd, std::string_view datos) {
    while (!datos.empty()) {
        const ssize_t n = ::write(fd, datos.data(), datos.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        datos.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Junto al destino, para que el renombrado no cruce de sistema de archivos.
bool reemplazar(const fs::path& destino, std::string_view contenido) {
    std::string plantilla = (destino.parent_path() / ".DoZevovav.desktop.XXXXXX").string();
    const int fd = ::mkstemp(plantilla.data());
    if (fd < 0) return false;
    const bool escrito = escribir_todo(fd, contenido) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    const bool cerrado = ::close(fd) == 0;
    if (!escrito || !cerrado || ::rename(plantilla.c_str(), destino.c_str()) != 0) {
        ::unlink(plantilla.c_str());
        return false;
    }
    return true;
}

}  // namespace

namespace {

// Un valor de texto de la entrada: `\` doblada y los saltos escritos.
std::string valor_texto(std::string_view texto) {
    std::string valor;
    for (const char c : texto) {
        switch (c) {
            case '\\': valor += "\\\\"; break;
            case '\n': valor += "\\n"; break;
            case '\t': valor += "\\t"; break;
            case '\r': valor += "\\r"; break;
            default: valor += c;
        }
    }
    return valor;
}

// Un argumento de Exec: entre comillas con `"`, `` ` ``, `$` y `\` escapados;
// luego `\` doblada (y los saltos escritos) como valor de texto y `%` como `%%`.
std::string argumento_exec(std::string_view argumento) {
    std::string citado = "\"";
    for (const char c : argumento) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') citado += '\\';
        citado += c;
    }
    citado += '"';
    std::string valor;
    for (const char c : valor_texto(citado)) {
        if (c == '%') valor += '%';
        valor += c;
    }
    return valor;
}

}  // namespace

std::optional<std::string> linea_exec(std::string_view ejecutable) {
    if (ejecutable.empty() || !comun::es_utf8_valido(ejecutable)) return std::nullopt;
    // GIO busca el programa de Exec antes de deshacer los `%%`: una ruta con `%`
    // no se encontraría. Entonces arranca /bin/sh, que ejecuta la ruta recibida
    // como $0 con el archivo detrás, sin interpretarla.
    if (ejecutable.find('%') != std::string_view::npos)
        return argumento_exec("/bin/sh") + " -c " + argumento_exec("exec \"$0\" \"$@\"") + " " +
               argumento_exec(ejecutable) + " %f";
    return argumento_exec(ejecutable) + " %f";
}

std::optional<std::string> contenido_entrada_escritorio(std::string_view ejecutable) {
    auto exec = linea_exec(ejecutable);
    if (!exec) return std::nullopt;
    std::string t = "[Desktop Entry]\n";
    t += "Type=Application\n";
    t += "Name=Reproducir en Do Zevovav\n";
    t += "NoDisplay=true\n";
    t += "Icon=audio-x-generic\n";
    t += "Exec=" + *exec + "\n";
    // La carpeta de trabajo es la del ejecutable (no la del usuario): ahí
    // quedan las cachés, o el programa las lleva a XDG si no puede escribir.
    if (const std::size_t barra = ejecutable.rfind('/'); barra != std::string_view::npos)
        t += "Path=" + valor_texto(barra == 0 ? std::string_view("/") : ejecutable.substr(0, barra)) + "\n";
    t += "MimeType=" + std::string(TIPOS_MIME) + "\n";
    return t;
}

std::optional<fs::path> carpeta_aplicaciones() {
    const char* datos = std::getenv("XDG_DATA_HOME");
    if (datos != nullptr && *datos == '/') return fs::path(datos) / "applications";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') return std::nullopt;
    return fs::path(home) / ".local" / "share" / "applications";
}

Registro registrar_asociaciones_en(const fs::path& carpeta, std::string_view ejecutable) {
    auto contenido = contenido_entrada_escritorio(ejecutable);
    if (!contenido) return Registro::Fallida;
    const fs::path destino = carpeta / NOMBRE_ENTRADA_ESCRITORIO;
    // Sin cambios no se escribe: la fecha del archivo y la caché quedan como estaban.
    if (leer_archivo(destino) == contenido) return Registro::SinCambios;
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    if (ec || !reemplazar(destino, *contenido)) return Registro::Fallida;
    // Su fallo (no instalado, carpeta ilegible) sólo deja la caché de tipos sin actualizar.
    (void)lanzar_proceso("update-desktop-database", {carpeta.string()}, std::chrono::seconds(30));
    return Registro::Escrita;
}

void registrar_asociaciones() {
    std::error_code ec;
    const fs::path ejecutable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    const auto carpeta = carpeta_aplicaciones();
    if (!carpeta) return;
    (void)registrar_asociaciones_en(*carpeta, ejecutable.native());
}

}  // namespace ridazer::plataforma
