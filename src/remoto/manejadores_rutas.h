#pragma once
// Los manejadores de la tabla de rutas. Cada módulo define los suyos.
#include "remoto/enrutador_http.h"

namespace ridazer::remoto {

// Órdenes remotas.
void api_comando(SolicitudHttp& s);
// CD, cue y ruteo de cue.
void api_cd(SolicitudHttp& s);
void api_cue(SolicitudHttp& s);
void api_cue_config(SolicitudHttp& s);
// Espacialidad y circadiano.
void api_espacialidad(SolicitudHttp& s);
void api_circadiano(SolicitudHttp& s);
// Flujo de la pista y telemetría.
void api_stream_flac(SolicitudHttp& s);
void api_telemetria(SolicitudHttp& s);
// Catálogo, carátulas y acciones de biblioteca.
void api_pistas(SolicitudHttp& s);
void api_albumes(SolicitudHttp& s);
void api_caratula(SolicitudHttp& s);
void api_foto_artista(SolicitudHttp& s);
void api_insignia(SolicitudHttp& s);
void api_escanear(SolicitudHttp& s);
void api_like_pista(SolicitudHttp& s);
void api_like_album(SolicitudHttp& s);
void api_interpretes(SolicitudHttp& s);
void api_estadisticas(SolicitudHttp& s);
// Carpetas de música.
void api_carpetas_musica(SolicitudHttp& s);
void api_carpetas_musica_agregar(SolicitudHttp& s);
void api_carpetas_musica_eliminar(SolicitudHttp& s);
void api_carpetas_musica_restaurar(SolicitudHttp& s);
// Letras, análisis, acordes y cancionero.
void api_letra(SolicitudHttp& s);
void api_traducir_letra(SolicitudHttp& s);
void api_analisis_musical(SolicitudHttp& s);
void api_sonar_acorde(SolicitudHttp& s);
void api_cancionero(SolicitudHttp& s);
void api_cancionero_guardar(SolicitudHttp& s);
void api_cancionero_carpeta(SolicitudHttp& s);
void api_cancionero_eliminar(SolicitudHttp& s);
void api_cancionero_escanear(SolicitudHttp& s);
void api_cancionero_diagrama_svg(SolicitudHttp& s);
void api_cancionero_abrir_carpeta(SolicitudHttp& s);

}  // namespace ridazer::remoto
