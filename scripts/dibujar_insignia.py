#!/usr/bin/env python3
"""Dibuja la insignia del programa (PNG RGBA de 64 x 64) y la deja como archivo
PNG y como fuente C++ con `ridazer::remoto::insignia_integrada()`.

Un disco de vinilo con surcos, un aro dorado de filete y la etiqueta roja con
una estrella de ocho puntas; los bordes se suavizan con 4 x 4 muestras por
píxel. Sin dependencias: el PNG se escribe con zlib y struct."""
import argparse
import math
import struct
import zlib

LADO = 64
MUESTRAS = 4

ORO = (226, 178, 74)
ORO_CLARO = (250, 218, 140)
VINILO = (22, 20, 26)
SURCO = (48, 44, 56)
ROJO = (170, 32, 44)
CREMA = (245, 232, 205)


def color_en(x, y):
    """Color (r, g, b, a) del punto (x, y) en coordenadas de 0 a 64."""
    cx = cy = LADO / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    ang = math.atan2(dy, dx)
    if r > 31.5:
        return None
    if r > 29.0:  # aro de filete
        brillo = 0.5 + 0.5 * math.cos(ang - 2.3)
        return tuple(int(o + (c - o) * brillo * 0.6) for o, c in zip(ORO, ORO_CLARO))
    if r > 27.6:
        return VINILO
    if r > 13.0:  # vinilo con surcos y un reflejo
        surco = (int(r * 2.2) % 2) == 0
        base = SURCO if surco else VINILO
        reflejo = max(0.0, math.cos(2 * (ang + 0.8))) ** 6 * 0.35
        return tuple(min(255, int(c + 255 * reflejo * 0.5)) for c in base)
    if r > 11.8:  # filo dorado de la etiqueta
        return ORO
    if r > 2.2:  # etiqueta roja con estrella de ocho puntas
        puntas = 8
        radio_estrella = 6.0 + 3.2 * abs(math.cos(puntas / 2 * ang)) ** 3
        if r < radio_estrella:
            return ORO_CLARO if r > 3.6 else CREMA
        return ROJO
    return None  # el agujero central


def dibujar():
    filas = []
    for py in range(LADO):
        fila = bytearray([0])  # filtro 0
        for px in range(LADO):
            acum = [0, 0, 0, 0]
            for sy in range(MUESTRAS):
                for sx in range(MUESTRAS):
                    c = color_en(px + (sx + 0.5) / MUESTRAS, py + (sy + 0.5) / MUESTRAS)
                    if c is None:
                        continue
                    acum[0] += c[0]
                    acum[1] += c[1]
                    acum[2] += c[2]
                    acum[3] += 255
            n = MUESTRAS * MUESTRAS
            cubiertas = acum[3] // 255
            if cubiertas == 0:
                fila += bytes(4)
            else:
                fila += bytes([acum[0] // cubiertas, acum[1] // cubiertas, acum[2] // cubiertas, acum[3] // n])
        filas.append(bytes(fila))
    return b"".join(filas)


def trozo(tipo, datos):
    return struct.pack(">I", len(datos)) + tipo + datos + struct.pack(">I", zlib.crc32(tipo + datos) & 0xFFFFFFFF)


def png(pixeles):
    cabecera = struct.pack(">IIBBBBB", LADO, LADO, 8, 6, 0, 0, 0)  # 8 bits, RGBA
    return (b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", cabecera) + trozo(b"IDAT", zlib.compress(pixeles, 9)) +
            trozo(b"IEND", b""))


def fuente_cpp(datos):
    lineas = []
    for i in range(0, len(datos), 20):
        lineas.append("    " + ", ".join(str(b) for b in datos[i:i + 20]) + ",")
    return ("// Generado al compilar por scripts/dibujar_insignia.py: no editar.\n"
            "#include \"remoto/insignia_integrada.h\"\n\n"
            "namespace ridazer::remoto {\nnamespace {\n"
            f"const unsigned char INSIGNIA_INTEGRADA[{len(datos)}] = {{\n" + "\n".join(lineas) + "\n};\n"
            "}  // namespace\n\n"
            "std::string_view insignia_integrada() {\n"
            "    return {reinterpret_cast<const char*>(INSIGNIA_INTEGRADA), sizeof INSIGNIA_INTEGRADA};\n"
            "}\n\n}  // namespace ridazer::remoto\n")


def main():
    a = argparse.ArgumentParser(description=__doc__)
    a.add_argument("--png", required=True)
    a.add_argument("--cpp", required=True)
    args = a.parse_args()
    datos = png(dibujar())
    with open(args.png, "wb") as f:
        f.write(datos)
    with open(args.cpp, "w", encoding="utf-8") as f:
        f.write(fuente_cpp(datos))


if __name__ == "__main__":
    main()
