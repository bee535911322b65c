#include "biblioteca/escaneo/escaneo.h"

#include <chrono>
#include <optional>
#include <utility>

#include "biblioteca/escaneo/escritura.h"
#include "biblioteca/escaneo/pistas.h"
#include "biblioteca/escaneo/recorrido.h"
#include "biblioteca/escaneo/texto.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;
using comun::Fallo;
using comun::Resultado;
using comun::ResultadoVacio;

namespace {

using namespace detalle_escaneo;

int64_t hora_actual() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() > 0 ? s.count() : 0;
}

uint64_t ms_desde(std::chrono::steady_clock::time_point inicio) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count());
}

// Un ".lrc" escrito desde el último escaneo cuenta como cambio aunque la hora
// de la carpeta no se mueva (reescrito en su sitio). Uno fechado después de
// `ahora` no dice nada (si no, su carpeta se releería en cada arranque): para
// él vale la hora de la carpeta, y una reescritura le da la hora de verdad.
bool lrc_cambiado(const ListadoCarpeta& l, const CarpetaGuardada& g, int64_t ahora) {
    for (const auto& lrc : l.lrc) {
        const int64_t t = mtime_segundos(lrc);
        if (t >= g.ultimo_escaneo && t <= ahora) return true;
    }
    return false;
}

// Una carpeta del recorrido: sin cambios se salta; vacía deja su registro; si
// no, se leen sus pistas y se escribe.
ResultadoVacio una_carpeta(Escritor& escritor, const OpcionesEscaneo& opciones, const fs::path& carpeta,
                           int64_t mtime, ListadoBruto&& listado, int64_t ahora, ResumenEscaneo& resumen) {
    if (auto r = escritor.turno(); !r) return r;
    ++resumen.analizadas;
    const std::optional<CarpetaGuardada> previa = escritor.guardada(carpeta.native());

    ListadoCarpeta l = clasificar(std::move(listado));
    filtrar_imagenes_cd(l.audio);

    bool sin_cambios = previa && previa->mtime == mtime && mtime > 0 &&
                       previa->cantidad == static_cast<int64_t>(l.audio.size());
    if (sin_cambios && l.cues.empty() && lrc_cambiado(l, *previa, ahora)) sin_cambios = false;
    if (sin_cambios && l.cues.empty()) {
        ++resumen.omitidas_por_mtime;
        return {};
    }
    if (l.audio.empty() && l.cues.empty()) {
        CarpetaPreparada vacia;
        vacia.ruta = carpeta.native();
        vacia.mtime = mtime;
        vacia.vacia = true;
        uint64_t ninguna = 0;
        (void)escritor.escribir(std::move(vacia), ninguna);  // un fallo aquí se ignora
        return {};
    }

    ImagenesCarpeta imagenes = buscar_caratula_carpeta(carpeta, l.entradas);
    std::vector<PistaEscaneada> pistas;
    std::optional<std::vector<PistaEscaneada>> de_cue;
    if (!l.cues.empty()) de_cue = pistas_de_cue(carpeta, l, l.audio);
    pistas = de_cue ? std::move(*de_cue) : pistas_sueltas(l, l.audio);
    return escritor.escribir(preparar_carpeta(carpeta, mtime, l, pistas, imagenes, opciones), resumen.actualizadas);
}

}  // namespace

Resultado<ResumenEscaneo> indexar_carpeta_raiz(BaseDatosBiblioteca& base, const fs::path& raiz,
                                               const OpcionesEscaneo& opciones) {
    const auto inicio = std::chrono::steady_clock::now();
    std::error_code ec;
    if (!fs::is_directory(raiz, ec))
        return Fallo("La ruta raíz " + ruta_entre_comillas(raiz) + " no es un directorio válido");
    const int64_t hora = hora_actual();

    // La raíz y cada carpeta bajo ella, en profundidad; cada una se procesa
    // al llegar a ella con el mismo listado que sirve para bajar a las suyas.
    ResumenEscaneo resumen;
    Escritor escritor(base.conexion, hora);
    std::optional<std::string> error;
    recorrer_arbol(raiz, [&](const fs::path& c, int64_t mtime, ListadoBruto&& listado) {
        if (auto r = una_carpeta(escritor, opciones, c, mtime, std::move(listado), hora, resumen); !r) {
            error = r.error();
            return false;
        }
        return true;
    });
    if (error) {
        // Las carpetas anteriores se quedan confirmadas.
        (void)escritor.confirmar();
        return Fallo(*error);
    }
    if (auto r = escritor.confirmar(); !r) return Fallo(r.error());
    resumen.duracion_ms = ms_desde(inicio);
    return resumen;
}

ResumenEscaneo escanear_carpetas_musica(BaseDatosBiblioteca& base, const std::vector<fs::path>& raices,
                                        const OpcionesEscaneo& opciones) {
    const auto inicio = std::chrono::steady_clock::now();
    ResumenEscaneo total;
    for (const auto& raiz : raices) {
        std::error_code ec;
        if (!fs::is_directory(raiz, ec)) continue;
        auto r = indexar_carpeta_raiz(base, raiz, opciones);
        if (!r) continue;
        total.analizadas += r->analizadas;
        total.omitidas_por_mtime += r->omitidas_por_mtime;
        total.actualizadas += r->actualizadas;
    }
    total.duracion_ms = ms_desde(inicio);
    return total;
}

}  // namespace ridazer::biblioteca
