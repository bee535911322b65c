#pragma once
// Resultado de una operación: el valor, o un texto de error en español
// ("Fallo al instanciar decodificador: <causa>"). No se lanzan excepciones
// entre módulos donde la operación informa de su fallo con un texto.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ridazer::comun {

struct Fallo {
    std::string texto;
    explicit Fallo(std::string t) : texto(std::move(t)) {}
};

template <class T>
class [[nodiscard]] Resultado {
public:
    Resultado(T valor) : dato_(std::in_place_index<0>, std::move(valor)) {}
    Resultado(Fallo fallo) : dato_(std::in_place_index<1>, std::move(fallo.texto)) {}

    bool ok() const { return dato_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& valor() & { return std::get<0>(dato_); }
    const T& valor() const& { return std::get<0>(dato_); }
    T&& valor() && { return std::get<0>(std::move(dato_)); }
    T* operator->() { return &valor(); }
    const T* operator->() const { return &valor(); }
    T& operator*() & { return valor(); }
    const T& operator*() const& { return valor(); }

    const std::string& error() const { return std::get<1>(dato_); }

    T valor_o(T alternativa) const& { return ok() ? valor() : std::move(alternativa); }

private:
    std::variant<T, std::string> dato_;
};

template <>
class [[nodiscard]] Resultado<void> {
public:
    Resultado() = default;
    Resultado(Fallo fallo) : error_(std::move(fallo.texto)) {}
    static Resultado exito() { return {}; }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return *error_; }

private:
    std::optional<std::string> error_;
};

using ResultadoVacio = Resultado<void>;

}  // namespace ridazer::comun
