// La sonda de red con la consulta de ruta reemplazada: cada caso dice qué
// dirección local daría el sistema para cada destino.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "remoto/organo_telemetria.h"
#include "remoto/sonda_red.h"

using namespace ridazer::remoto;

namespace {

// Una consulta que contesta según una tabla destino → dirección local.
ConsultaRuta rutas(std::map<std::string, std::string> tabla) {
    // Moving the table into the lambda lets the returned ConsultaRuta outlive the caller's map.
    // Every lookup also asserts that the port is 53, so a probe query on any other port fails the
    // case.
    return [tabla = std::move(tabla)](std::string_view destino, std::uint16_t puerto) -> std::optional<std::string> {
        EXPECT_EQ(puerto, 53);
        auto it = tabla.find(std::string(destino));
        // A destination missing from the table means there is no route, so an empty table makes
        // every query fail.
        if (it == tabla.end()) return std::nullopt;
        return it->second;
    };
}

// Sets COMPUTERNAME for the life of the object, overwriting any value already there, and removes
// it on destruction so later tests don't inherit it. The probe reports the name in lowercase:
// "ESTUDIO-Norte" → "estudio-norte".
struct NombreEquipo {
    explicit NombreEquipo(const char* nombre) { ::setenv("COMPUTERNAME", nombre, 1); }
    ~NombreEquipo() { ::unsetenv("COMPUTERNAME"); }
};

}  // namespace

TEST(SondaRed, CasosDeRed) {
    NombreEquipo equipo("ESTUDIO-Norte");
    const std::string lan = "192.168.1.20";
    struct Caso {
        const char* nombre;
        std::map<std::string, std::string> tabla;
        std::string ip_lan;
        std::optional<std::string> malla;
        std::string nombre_malla;
    };
    // The rows pin down the choice rules. A mesh query answered with the LAN address is no mesh.
    // 100.63.x and 100.128.x don't count as Tailscale. IPv6 and loopback answers are skipped. With
    // no route at all, ip_lan falls back to 127.0.0.1.
    const Caso casos[] = {
        {"Tailscale", {{"1.1.1.1", lan}, {"100.100.100.100", "100.101.102.103"}}, lan, "100.101.102.103", "Tailscale"},
        {"todo sale por la red local",
         {{"1.1.1.1", lan}, {"100.100.100.100", lan}, {"10.0.0.1", lan}, {"10.147.17.1", lan}, {"10.8.0.1", lan}},
         lan, std::nullopt, "Ninguna"},
        {"WireGuard", {{"1.1.1.1", lan}, {"100.100.100.100", lan}, {"10.0.0.1", "10.0.0.2"}}, lan, "10.0.0.2",
         "WireGuard"},
        {"sin red", {}, "127.0.0.1", std::nullopt, "Ninguna"},
        {"100.63 no es Tailscale; ZeroTier tras un WireGuard sin ruta",
         {{"1.1.1.1", lan}, {"100.100.100.100", "100.63.0.1"}, {"10.147.17.1", "10.147.17.5"}}, lan, "10.147.17.5",
         "ZeroTier"},
        {"100.128 tampoco", {{"1.1.1.1", lan}, {"100.100.100.100", "100.128.0.1"}}, lan, std::nullopt, "Ninguna"},
        {"IPv6 y bucle local no cuentan: OpenVPN",
         {{"1.1.1.1", lan}, {"10.0.0.1", "fe80::1"}, {"10.147.17.1", "127.0.0.5"}, {"10.8.0.1", "10.8.0.6"}}, lan,
         "10.8.0.6", "OpenVPN"},
        {"Tailscale IPv6 no cuenta", {{"1.1.1.1", lan}, {"100.100.100.100", "fd7a:115c::1"}}, lan, std::nullopt,
         "Ninguna"},
    };
    for (const auto& c : casos) {
        ResultadoSonda r = sondear_red(rutas(c.tabla));
        EXPECT_EQ(r.ip_lan, c.ip_lan) << c.nombre;
        EXPECT_EQ(r.ip_malla, c.malla) << c.nombre;
        EXPECT_EQ(r.nombre_malla, c.nombre_malla) << c.nombre;
        EXPECT_EQ(r.nombre_equipo, "estudio-norte") << c.nombre;
    }
    // Creating the probe already queries once, so with the Tailscale table it starts alive, with
    // the mesh active and 1'000'000 ATP.
    DevoruziSondaTailscale s = crear_sonda_red(rutas(casos[0].tabla));
    EXPECT_TRUE(s.malla_activa);
    EXPECT_EQ(s.atp, 1'000'000u);
    EXPECT_TRUE(s.con_vida);
    EXPECT_EQ(s.nombre, "DevoruziSondaTailscale");
}

TEST(SondaRed, LatidosEnergiaYApoptosis) {
    int sondeos = 0;
    ConsultaRuta contar = [&](std::string_view d, std::uint16_t) -> std::optional<std::string> {
        if (d == "1.1.1.1") ++sondeos;
        return "192.168.1.20";
    };
    DevoruziSondaTailscale s = crear_sonda_red(contar);
    // crear_sonda_red also went through contar, so the count is reset before the beats are
    // measured.
    sondeos = 0;
    // A 1 s beat costs one ATP and only accumulates time; no query happens before 3 s have built
    // up.
    ASSERT_TRUE(latir_sonda(s, 1.0f, contar).ok());
    EXPECT_EQ(s.atp, 999'999u);
    EXPECT_FLOAT_EQ(s.acumulado_s, 1.0f);
    EXPECT_EQ(sondeos, 0);
    ASSERT_TRUE(latir_sonda(s, 1.0f, contar).ok());
    // The beat that reaches 3 s queries once and resets acumulado_s to 0. These two beats cost 16
    // together: 999'999 − 16 = 999'983.
    ASSERT_TRUE(latir_sonda(s, 1.0f, contar).ok());
    EXPECT_EQ(sondeos, 1);
    EXPECT_EQ(s.atp, 999'983u);
    EXPECT_FLOAT_EQ(s.acumulado_s, 0.0f);

    // With 14 ATP, a 3 s beat cannot pay for a probing beat. The mesh fields are set by hand to
    // show that apoptosis clears them while ip_lan keeps its last value.
    s.atp = 14;
    s.malla_activa = true;
    s.ip_malla = "100.101.102.103";
    auto r = latir_sonda(s, 3.0f, contar);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "ATP agotado: Apoptosis disparada en DevoruziSondaTailscale");
    EXPECT_FALSE(s.con_vida);
    EXPECT_EQ(s.atp, 0u);
    EXPECT_FALSE(s.malla_activa);
    EXPECT_EQ(s.ip_malla, std::nullopt);
    EXPECT_EQ(s.nombre_malla, "Ninguna");
    EXPECT_EQ(s.ip_lan, "192.168.1.20") << "la última vista se queda";
    // Once the probe is dead, a later beat fails with its own message instead of the ATP one.
    auto muerta = latir_sonda(s, 3.0f, contar);
    ASSERT_FALSE(muerta.ok());
    EXPECT_EQ(muerta.error(), "Devoruzi purgada por apoptosis");
}

// El hilo de la sonda reemplaza una sonda muerta por una nueva: las
// direcciones siguen siendo ciertas pasadas las 55,6 h.
TEST(SondaRed, ElCicloReemplazaLaSondaMuerta) {
    std::string lan = "192.168.1.20";
    SondaCompartida compartida;
    compartida.consulta = [&](std::string_view d, std::uint16_t) -> std::optional<std::string> {
        if (d == "100.100.100.100") return "100.101.102.103";
        return lan;
    };
    compartida.sonda = crear_sonda_red(compartida.consulta);
    auto telemetria = crear_estado_telemetria();

    compartida.sonda.atp = 14;
    lan = "192.168.1.77";
    ciclo_sonda(compartida, *telemetria);
    EXPECT_TRUE(compartida.sonda.con_vida);
    EXPECT_EQ(compartida.sonda.atp, 1'000'000u);
    EXPECT_TRUE(telemetria->tailscale_activo.load());
    EXPECT_EQ(telemetria->ip_tailscale.leer(), "100.101.102.103");
    EXPECT_EQ(telemetria->ip_lan.leer(), "192.168.1.77");
    EXPECT_EQ(telemetria->tipo_vpn.leer(), "Tailscale");

    // Un ciclo normal gasta 15 y sondea de nuevo.
    lan = "192.168.1.78";
    // On a live probe the cycle pays 15 ATP and queries again, so the LAN change is published in
    // the same cycle.
    ciclo_sonda(compartida, *telemetria);
    EXPECT_EQ(compartida.sonda.atp, 1'000'000u - 15);
    EXPECT_EQ(telemetria->ip_lan.leer(), "192.168.1.78");
}

TEST(SondaRed, LaConsultaDeVerdadNoEnviaNadaYDaUnaDireccion) {
    // Hacia el bucle local siempre hay ruta: la dirección local es de bucle.
    auto d = direccion_local_hacia("127.0.0.1", 53);
    // The real lookup gives the local address the system would route from. Toward loopback that
    // address starts with "127.", and a string that isn't an address yields no value.
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->rfind("127.", 0), 0u) << *d;
    EXPECT_EQ(direccion_local_hacia("no es una dirección", 53), std::nullopt);
}
