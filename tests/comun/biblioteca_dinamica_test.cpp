/*
 * Covers opening a shared library by name, resolving symbols into typed function pointers, and the
 * error text left behind when a library or a symbol cannot be found.
 */
#include "comun/biblioteca_dinamica.h"

#include <gtest/gtest.h>

namespace {

using namespace ridazer::comun;

TEST(BibliotecaDinamica, AbreResuelveYDiceQueFalta) {
    std::string error;
    void* m = abrir_biblioteca("libm.so.6", error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_TRUE(error.empty());

    double (*coseno)(double) = nullptr;
    double (*inexistente)(double) = nullptr;
    double (*seno)(double) = nullptr;
    resolver_funcion(m, "cos", coseno, error);
    ASSERT_NE(coseno, nullptr) << error;
    EXPECT_DOUBLE_EQ(coseno(0.0), 1.0);
    // La primera que falta deja su causa y las siguientes ya no se buscan.
    resolver_funcion(m, "ridazer_no_existe", inexistente, error);
    EXPECT_EQ(inexistente, nullptr);
    EXPECT_NE(error.find("ridazer_no_existe"), std::string::npos) << error;
    // sin is a real libm symbol, so a null seno can only come from the earlier failure still
    // recorded in error.
    resolver_funcion(m, "sin", seno, error);
    EXPECT_EQ(seno, nullptr);

    std::string otro;
    // A fresh string is used so the check sees only this failure's message, which must name the
    // library that was asked for.
    EXPECT_EQ(abrir_biblioteca("libridazer_no_existe.so.1", otro), nullptr);
    EXPECT_NE(otro.find("libridazer_no_existe.so.1"), std::string::npos) << otro;
}

}  // namespace
