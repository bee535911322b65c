#pragma once
// ¿Corre esta prueba en una compilación con sanitizadores (make sanitizar,
// make sanitizar-hilos)? Las que miden memoria residente o tiempo de CPU por
// pasada se saltan esa medida allí: AddressSanitizer retiene lo liberado en su
// cuarentena y cada acceso instrumentado cuesta varias veces lo normal.

namespace ridazer::pruebas {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool CON_SANITIZADORES = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool CON_SANITIZADORES = true;
#else
inline constexpr bool CON_SANITIZADORES = false;
#endif
#else
inline constexpr bool CON_SANITIZADORES = false;
#endif

}  // namespace ridazer::pruebas
