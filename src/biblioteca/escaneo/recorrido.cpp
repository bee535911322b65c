/*
 * Walks a folder tree depth-first, hands each folder's raw listing to a visitor, and sorts a
 * listing's regular files into audio, CUE and LRC lists. Folders are identified by device and
 * inode, so a link back into an already visited folder is not entered again. The visitor can end
 * the whole walk by returning false. clasificar turns a raw listing into a ListadoCarpeta, and
 * filtrar_imagenes_cd then removes CD-image files from its audio list when at least two other
 * files remain.
 */
#include "biblioteca/escaneo/recorrido.h"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "biblioteca/escaneo/escaneo.h"
#include "biblioteca/escaneo/texto.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;

// Comparison is exact and case-sensitive, and the switch on length limits how many strings are
// compared.
bool es_extension_audio(std::string_view e) {
    switch (e.size()) {
        case 2:
            return e == "wv";
        case 3:
            return e == "wav" || e == "mp3" || e == "dsf" || e == "dff" || e == "m4a" || e == "aac" || e == "ogg" ||
                   e == "wma" || e == "aif" || e == "caf" || e == "m4b";
        case 4:
            return e == "flac" || e == "opus" || e == "alac" || e == "aiff" || e == "aifc" || e == "wave";
        default:
            return false;
    }
}

bool no_es_imagen_cd(const fs::path& ruta) {
    std::string t = tallo_minusculas(ruta);
    return !(contiene(t, "cdimage") || t == "image");
}

void listar_subcarpetas(const fs::path& carpeta, std::vector<fs::path>& lista) {
    // The root is always the first folder visited, so only that first call is left out of the
    // list.
    bool raiz = true;
    detalle_escaneo::recorrer_arbol(carpeta, [&](const fs::path& c, int64_t, detalle_escaneo::ListadoBruto&&) {
        if (!raiz) lista.push_back(c);
        raiz = false;
        return true;
    });
}

namespace detalle_escaneo {

namespace {

struct Identidad {
    dev_t dispositivo;
    ino_t inodo;
    bool operator<(const Identidad& o) const {
        return dispositivo != o.dispositivo ? dispositivo < o.dispositivo : inodo < o.inodo;
    }
};

// A zero or negative modification time is stored as 0.
int64_t segundos_de(const struct stat& st) { return st.st_mtim.tv_sec > 0 ? st.st_mtim.tv_sec : 0; }

ListadoBruto listar(const fs::path& carpeta) {
    ListadoBruto l;
    std::error_code ec;
    fs::directory_iterator it(carpeta, ec), fin;
    // An unopenable folder yields an empty listing that stays marked as not readable.
    if (ec) return l;
    l.legible = true;
    for (; it != fin; it.increment(ec)) {
        if (ec) {
            // An error mid-listing keeps the entries read so far but marks the listing incomplete.
            l.legible = false;  // listado incompleto
            break;
        }
        l.entradas.push_back(*it);
    }
    return l;
}

}  // namespace

int64_t mtime_segundos(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return segundos_de(st);
}

void recorrer_arbol(const fs::path& raiz, const VisitaCarpeta& visitar) {
    std::set<Identidad> vistas;
    struct Marco {
        std::vector<fs::path> hijas;
        size_t siguiente = 0;
    };
    std::vector<Marco> pila;
    // Subfolders are collected before the listing is moved into the visitor, and a false return
    // from the visitor stops the walk.
    auto entrar = [&](const fs::path& carpeta, int64_t mtime) {
        ListadoBruto listado = listar(carpeta);
        Marco marco;
        for (const auto& e : listado.entradas) {
            std::error_code ec;
            if (e.is_directory(ec)) marco.hijas.push_back(e.path());
        }
        if (!visitar(carpeta, mtime, std::move(listado))) return false;
        pila.push_back(std::move(marco));
        return true;
    };
    struct stat st {};
    int64_t mtime_raiz = 0;
    if (::stat(raiz.c_str(), &st) == 0) {
        // The root's identity is recorded so that a link back to it is skipped; if stat fails, the
        // root is still visited with time 0.
        vistas.insert({st.st_dev, st.st_ino});
        mtime_raiz = segundos_de(st);
    }
    if (!entrar(raiz, mtime_raiz)) return;
    while (!pila.empty()) {
        Marco& marco = pila.back();
        if (marco.siguiente >= marco.hijas.size()) {
            pila.pop_back();
            continue;
        }
        // The frame reference is not used after entrar, which pushes onto pila and may reallocate
        // it.
        fs::path hija = std::move(marco.hijas[marco.siguiente++]);
        // stat follows symbolic links, so linked folders are entered and repeats are caught by
        // their identity.
        if (::stat(hija.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!vistas.insert({st.st_dev, st.st_ino}).second) continue;
        if (!entrar(hija, segundos_de(st))) return;
    }
}

const std::unordered_set<std::string>& ListadoCarpeta::archivos() const {
    // The set of regular-file paths is built on the first call and reused by later calls.
    if (!archivos_) {
        archivos_.emplace();
        for (const auto& e : entradas) {
            std::error_code ec;
            if (e.is_regular_file(ec)) archivos_->insert(e.path().native());
        }
    }
    return *archivos_;
}

ListadoCarpeta clasificar(ListadoBruto&& bruto) {
    ListadoCarpeta l;
    l.legible = bruto.legible;
    l.entradas = std::move(bruto.entradas);
    for (const auto& e : l.entradas) {
        std::error_code ec;
        if (!e.is_regular_file(ec)) continue;
        const fs::path& p = e.path();
        std::string ext = extension_minusculas(p);
        if (es_extension_audio(ext))
            l.audio.push_back(p);
        else if (ext == "cue")
            l.cues.push_back(p);
        else if (ext == "lrc")
            l.lrc.push_back(p);
    }
    return l;
}

void filtrar_imagenes_cd(std::vector<fs::path>& audio) {
    if (audio.size() < 2) return;
    // Se cuenta primero: casi ninguna carpeta tiene imagen que apartar.
    std::vector<bool> queda(audio.size());
    size_t quedan = 0;
    for (size_t i = 0; i < audio.size(); ++i) {
        queda[i] = no_es_imagen_cd(audio[i]);
        if (queda[i]) ++quedan;
    }
    // E.g. ["CDImage.flac", "01.flac", "02.flac"] becomes ["01.flac", "02.flac"]; the list is left
    // unchanged when fewer than two files would remain or none is an image.
    if (quedan < 2 || quedan == audio.size()) return;
    size_t j = 0;
    // The compaction keeps the remaining files in their original order.
    for (size_t i = 0; i < audio.size(); ++i)
        if (queda[i]) audio[j++] = std::move(audio[i]);
    audio.resize(j);
}

}  // namespace detalle_escaneo

}  // namespace ridazer::biblioteca
