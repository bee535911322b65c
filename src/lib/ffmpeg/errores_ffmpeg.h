#pragma once
// Códigos de error de FFmpeg convertidos en textos en español.
#include <string>

namespace ridazer::lib::ffmpeg {

// Texto en español de un código de error negativo de FFmpeg (AVERROR). Los
// códigos sin traducción propia dan "error de FFmpeg <código>" seguido del
// texto de la biblioteca entre paréntesis.
std::string texto_error_ffmpeg(int codigo);

// ¿Indica el código datos dañados (un paquete o cuadro malo, no un fallo de la
// biblioteca, de memoria o de lectura)?
bool es_error_de_datos(int codigo);

}  // namespace ridazer::lib::ffmpeg
