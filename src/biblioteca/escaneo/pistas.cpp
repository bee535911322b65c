#include "biblioteca/escaneo/pistas.h"

#include <map>
#include <string>

#include "biblioteca/escaneo/texto.h"
#include "biblioteca/parser_cue.h"

namespace ridazer::biblioteca::detalle_escaneo {

namespace fs = std::filesystem;

namespace {

// Las hojas de la carpeta sirven de resumen CUE sólo a sus propios archivos.
HojasCarpeta* hojas_para(const fs::path& archivo, const fs::path& carpeta, HojasCarpeta& hojas) {
    auto padre = carpeta_padre(archivo);
    return padre && padre->native() == carpeta.native() ? &hojas : nullptr;
}

}  // namespace

std::optional<std::vector<PistaEscaneada>> pistas_de_cue(const fs::path& carpeta, const ListadoCarpeta& l,
                                                         const std::vector<fs::path>& audio) {
    if (audio.size() >= 3) {
        bool hay_imagen = false;
        for (const auto& a : audio)
            if (contiene(tallo_minusculas(a), "cdimage")) hay_imagen = true;
        if (!hay_imagen) return std::nullopt;
    }
    std::optional<HojaCue> hoja;
    for (const auto& cue : l.cues) {
        auto h = parsear_cue(cue);
        if (h && h->pistas.size() > 1) {
            hoja = std::move(h);
            break;
        }
    }
    if (!hoja) return std::nullopt;

    fs::path archivo;
    if (hoja->archivo) {
        std::error_code ec;
        if (fs::exists(*hoja->archivo, ec))
            archivo = *hoja->archivo;
        else
            archivo = audio.empty() ? *hoja->archivo : audio.front();
    } else {
        archivo = audio.empty() ? carpeta / "CDImage.flac" : audio.front();
    }
    // Cada pista suena en el archivo que la hoja le da cuando existe (hojas con
    // un FILE por pista); si no, en el archivo de la hoja.
    auto& pistas_hoja = hoja->pistas;
    std::vector<fs::path> archivo_de(pistas_hoja.size(), archivo);
    for (size_t i = 0; i < pistas_hoja.size(); ++i) {
        std::error_code ec;
        const fs::path& propio = pistas_hoja[i].archivo;
        if (!propio.empty() && propio != archivo && fs::exists(propio, ec)) archivo_de[i] = propio;
    }
    struct DatosArchivo {
        std::string extension;
        int64_t mtime = 0;
        bool con_caratula = true;
        MetadatosExtraidos metadatos;
    };
    HojasCarpeta hojas(l.cues);
    std::map<std::string, DatosArchivo> datos;
    auto datos_de = [&](const fs::path& a) -> const DatosArchivo& {
        auto [it, nuevo] = datos.try_emplace(a.native());
        if (nuevo) {
            it->second.extension = extension_minusculas(a);
            std::optional<int64_t> mtime;
            it->second.metadatos =
                extraer_metadatos(a, it->second.con_caratula, hojas_para(a, carpeta, hojas), &mtime);
            it->second.mtime = mtime ? *mtime : mtime_segundos(a);
        }
        return it->second;
    };

    // La última pista de cada archivo sin duración dura hasta el final del archivo.
    for (size_t i = 0; i < pistas_hoja.size(); ++i) {
        auto& p = pistas_hoja[i];
        if (p.duracion > 0.0) continue;
        bool ultima_del_archivo = true;
        for (size_t j = i + 1; j < pistas_hoja.size(); ++j)
            if (archivo_de[j] == archivo_de[i]) ultima_del_archivo = false;
        if (!ultima_del_archivo) continue;
        double total = datos_de(archivo_de[i]).metadatos.duracion_segundos;
        if (total > p.inicio) p.duracion = total - p.inicio;
    }

    std::vector<PistaEscaneada> pistas;
    pistas.reserve(pistas_hoja.size());
    for (size_t i = 0; i < pistas_hoja.size(); ++i) {
        const auto& p = pistas_hoja[i];
        const DatosArchivo& d = datos_de(archivo_de[i]);
        PistaEscaneada e;
        e.ruta = archivo_de[i];
        // Los bytes de la ruta tal cual: la fila nombra el archivo que existe.
        e.ruta_cue = ruta_virtual_cue(archivo_de[i], p.numero);
        e.extension = d.extension;
        e.metadatos = d.metadatos;
        e.metadatos.titulo = p.titulo;
        e.metadatos.artista = p.artista;
        e.metadatos.album = hoja->titulo;
        if (hoja->genero) e.metadatos.genero = *hoja->genero;
        if (hoja->anio) e.metadatos.anio = *hoja->anio;
        e.metadatos.numero_pista = p.numero;
        e.metadatos.duracion_segundos = p.duracion > 0.0 ? p.duracion : 180.0;
        e.mtime_archivo = d.mtime;
        e.offset_segundos = p.inicio;
        e.puede_tener_caratula = d.con_caratula;
        pistas.push_back(std::move(e));
    }
    return pistas;
}

std::vector<PistaEscaneada> pistas_sueltas(const ListadoCarpeta& l, const std::vector<fs::path>& audio) {
    // Una sola lectura del resumen CUE de la carpeta para todos sus archivos.
    HojasCarpeta hojas(l.cues);
    std::vector<PistaEscaneada> pistas;
    pistas.reserve(audio.size());
    for (const auto& a : audio) {
        PistaEscaneada e;
        e.ruta = a;
        e.extension = extension_minusculas(a);
        // La hora del archivo sale de la misma apertura que lee sus cabeceras
        // cuando se puede; si no, de su ruta.
        std::optional<int64_t> mtime;
        e.metadatos = extraer_metadatos(a, e.puede_tener_caratula, &hojas, &mtime);
        e.mtime_archivo = mtime ? *mtime : mtime_segundos(a);
        pistas.push_back(std::move(e));
    }
    return pistas;
}

}  // namespace ridazer::biblioteca::detalle_escaneo
