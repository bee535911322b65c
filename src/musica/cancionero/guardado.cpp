/*
 * Saves a chord sheet written in the page in three steps, in this fixed order: the songbook row,
 * then the lyrics of its linked track, then the sheet file in the songbook folder. The first step
 * decides the result. The later two steps are fire-and-forget.
 */
#include "musica/cancionero/guardado.h"

#include "biblioteca/base_datos_biblioteca.h"
#include "biblioteca/consultas_enriquecimiento.h"
#include "musica/cancionero/hoja.h"

namespace ridazer::musica {

namespace {

bool digito(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Scans the text line by line; the final segment without a newline is also checked. For example "
// [3:05] hola" matches. "[Am] hola" does not, because the character after "[" must be a digit.
bool lleva_marcas_lrc(std::string_view texto) {
    std::size_t inicio = 0;
    while (inicio <= texto.size()) {
        std::size_t fin = texto.find('\n', inicio);
        if (fin == std::string_view::npos) fin = texto.size();
        std::string_view l = texto.substr(inicio, fin - inicio);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        // "[" + minutos (una cifra o más) + ":" + dos cifras de segundos.
        if (l.size() >= 5 && l[0] == '[' && digito(l[1])) {
            std::size_t i = 1;
            while (i < l.size() && digito(l[i])) ++i;
            // The minutes may have any number of digits, but the colon must be followed by two
            // digits. So "[12:3" fails and "[12:30" passes.
            if (i + 2 < l.size() && l[i] == ':' && digito(l[i + 1]) && digito(l[i + 2])) return true;
        }
        inicio = fin + 1;
    }
    return false;
}

comun::Resultado<std::int64_t> guardar_hoja_con_archivo(biblioteca::BaseDatosBiblioteca& bd,
                                                        const std::filesystem::path& carpeta,
                                                        const HojaAGuardar& hoja) {
    // If the row cannot be saved, nothing else is touched and the store error goes back unchanged.
    auto id = guardar_en_cancionero(bd, hoja);
    if (!id) return id;
    // The track lyrics receive the sheet body as entered. They are flagged as synced only when
    // some line starts with an LRC timestamp.
    if (hoja.pista_id)
        (void)biblioteca::guardar_letra_pista(bd, *hoja.pista_id, hoja.contenido_cifrado, std::nullopt,
                                              lleva_marcas_lrc(hoja.contenido_cifrado));
    (void)escribir_archivo_hoja(carpeta,
                                {hoja.titulo, hoja.artista, hoja.tonalidad_original, hoja.afinacion_instrumento,
                                 hoja.formato},
                                hoja.contenido_cifrado);
    return id;
}

}  // namespace ridazer::musica
