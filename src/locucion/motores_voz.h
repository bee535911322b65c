#pragma once
// Motores de voz: convierten el texto de un anuncio en los bytes de un archivo
// de sonido (WAV del motor local, MP3 de los servicios en la nube) o en un
// texto de error. Todos bloquean el hilo del trabajo que los llama.
//
// El motor local prueba, en orden: una voz neural Piper (python3 con el guion
// "sintetizador_piper.py" y el modelo de "voces_locales"), la voz del sistema
// pedida con "win:" (espeak-ng) y la voz española por omisión del sistema. Cada
// hijo recibe los valores como argumentos (nunca una shell) y tiene un plazo.
//
// Los servicios en la nube toman su dirección de una variable de entorno (con
// la dirección real por omisión) y su clave del almacén de ajustes; las claves
// nunca se escriben en la consola.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/resultado.h"

namespace ridazer::locucion {

inline constexpr std::string_view GUION_PIPER = "sintetizador_piper.py";

struct OpcionesMotorLocal {
    std::chrono::milliseconds plazo_hijo{30000};  // cada proceso hijo
    std::string python = "python3";
    std::string espeak = "espeak-ng";
};

// Modelo Piper de un nombre de voz ("" y "daniela": es_AR-daniela-high; "dave":
// es_ES-davefx-medium; los demás tal cual). Nada si el nombre no es un nombre
// de archivo simple ([A-Za-z0-9_.-], sin ".."): ese paso no se intenta.
std::optional<std::string> modelo_piper(std::string_view voz);

// La voz de espeak-ng para el nombre pedido a la voz del sistema: la primera
// instalada cuyo idioma, nombre o archivo coincida literalmente (sin distinguir
// mayúsculas) con él; "es-419" si no hay ninguna o el nombre es "" o
// "Predeterminada". `instaladas` son las líneas de `espeak-ng --voices`.
std::string voz_sistema_para(std::string_view pedida, std::string_view instaladas);

comun::Resultado<std::string> sintetizar_local(std::string_view texto, std::string_view voz,
                                               const std::filesystem::path& carpeta_voces,
                                               const OpcionesMotorLocal& opciones = {});

// Direcciones base de los servicios (sin barra final).
struct DireccionesVoz {
    std::string openai;
    std::string elevenlabs;
    std::optional<std::string> lectura;  // sin dirección por omisión
};
// RIDAZER_URL_VOZ_OPENAI, RIDAZER_URL_VOZ_ELEVENLABS y RIDAZER_URL_VOZ_LECTURA.
DireccionesVoz direcciones_voz_desde_entorno();

comun::Resultado<std::string> sintetizar_neural_gratuito(std::string_view texto, std::string_view voz,
                                                         const std::optional<std::string>& token,
                                                         const DireccionesVoz& direcciones);
comun::Resultado<std::string> sintetizar_openai(std::string_view texto, std::string_view voz, const std::string& clave,
                                                const DireccionesVoz& direcciones);
comun::Resultado<std::string> sintetizar_elevenlabs(std::string_view texto, std::string_view voz,
                                                    const std::string& clave, const DireccionesVoz& direcciones);

}  // namespace ridazer::locucion
