#pragma once
// ¿Corre esta prueba en una compilación con sanitizadores (make sanitizar,
// make sanitizar-hilos)? Las que miden memoria residente o tiempo de CPU por
// pasada se saltan esa medida allí: AddressSanitizer retiene lo liberado en su
// cuarentena y cada acceso instrumentado cuesta varias veces lo normal.
//
// Para el preprocesador (una prueba que sólo define algo sin ellos):
// RIDAZER_CON_ASAN, RIDAZER_CON_TSAN y RIDAZER_CON_SANITIZADOR (cualquiera de
// los dos). gcc avisa con __SANITIZE_*__; clang, con __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define RIDAZER_CON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIDAZER_CON_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define RIDAZER_CON_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RIDAZER_CON_TSAN 1
#endif
#endif

#if defined(RIDAZER_CON_ASAN) || defined(RIDAZER_CON_TSAN)
#define RIDAZER_CON_SANITIZADOR 1
#endif

namespace ridazer::pruebas {

#ifdef RIDAZER_CON_SANITIZADOR
inline constexpr bool CON_SANITIZADORES = true;
#else
inline constexpr bool CON_SANITIZADORES = false;
#endif

}  // namespace ridazer::pruebas
