#!/usr/bin/env python3
"""Ensambla la página del reproductor en un solo documento.

Lee la plantilla interfaz_escritorio/pagina.html y pone en línea, en su orden,
cada hoja de estilo referida con <link rel="stylesheet" href="estilos/X.css">
(como un bloque <style>) y cada guion referido con
<script src="guiones/X.js"></script> (como un bloque <script>). Escribe el
documento en --html (copia para revisar) y una fuente C++ en --cpp que lo
expone como `ridazer::remoto::pagina_incrustada()`.

Cada archivo de salida sólo se reescribe si su contenido cambia, para no
recompilar el programa cuando la página no ha cambiado.
"""
import argparse
import os
import re
import sys

# Una sola pasada sobre la plantilla: una etiqueta <link> o un <script src></script> vacío.
REFERENCIA = re.compile(r'(<link\b[^>]*>)|<script\b([^>]*)>\s*</script\s*>', re.IGNORECASE)
HREF_HOJA = re.compile(r'\bhref\s*=\s*"(estilos/[^"]+)"', re.IGNORECASE)
REL_HOJA = re.compile(r'\brel\s*=\s*"stylesheet"', re.IGNORECASE)
SRC_GUION = re.compile(r'^\s*src\s*=\s*"(guiones/[^"]+)"\s*$', re.IGNORECASE)


class ErrorPagina(Exception):
    pass


def leer_referido(raiz, relativa, carpeta, extension):
    if not relativa.endswith(extension):
        raise ErrorPagina(f"{relativa}: se esperaba un archivo {extension}")
    base = os.path.realpath(os.path.join(raiz, carpeta))
    ruta = os.path.realpath(os.path.join(raiz, relativa))
    if os.path.commonpath([base, ruta]) != base:
        raise ErrorPagina(f"{relativa}: queda fuera de {carpeta}/")
    if not os.path.isfile(ruta):
        raise ErrorPagina(f"{relativa}: no existe")
    with open(ruta, "rb") as f:
        datos = f.read()
    try:
        texto = datos.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ErrorPagina(f"{relativa}: no es UTF-8 ({e})")
    if texto.startswith("\ufeff"):
        texto = texto[1:]
    return texto


def ensamblar(raiz):
    plantilla = os.path.join(raiz, "pagina.html")
    if not os.path.isfile(plantilla):
        raise ErrorPagina(f"falta la plantilla {plantilla}")
    with open(plantilla, "rb") as f:
        try:
            html = f.read().decode("utf-8")
        except UnicodeDecodeError as e:
            raise ErrorPagina(f"pagina.html no es UTF-8 ({e})")

    def hoja(etiqueta):
        href = HREF_HOJA.search(etiqueta)
        if not href or not REL_HOJA.search(etiqueta):
            return etiqueta
        css = leer_referido(raiz, href.group(1), "estilos", ".css")
        if re.search(r'</style', css, re.IGNORECASE):
            raise ErrorPagina(f"{href.group(1)}: contiene '</style', que cerraría el bloque")
        return "<style>\n" + css.rstrip("\n") + "\n</style>"

    def guion(m):
        src = SRC_GUION.match(m.group(2))
        if not src:
            return m.group(0)
        js = leer_referido(raiz, src.group(1), "guiones", ".js")
        if re.search(r'</script', js, re.IGNORECASE):
            raise ErrorPagina(f"{src.group(1)}: contiene '</script', que cerraría el bloque")
        return "<script>\n" + js.rstrip("\n") + "\n</script>"

    html = REFERENCIA.sub(lambda m: hoja(m.group(1)) if m.group(1) else guion(m), html)
    return html.encode("utf-8")


def literal_cpp(datos, ancho=120):
    """Literales de cadena C++ concatenados; los bytes no imprimibles en octal de 3 cifras."""
    lineas = []
    actual = []
    largo = 0
    for b in datos:
        if b == 0x5C:
            t = "\\\\"
        elif b == 0x22:
            t = '\\"'
        elif b == 0x3F:
            t = "\\077"  # sin secuencias que parezcan trígrafos
        elif 0x20 <= b < 0x7F:
            t = chr(b)
        else:
            t = "\\%03o" % b
        actual.append(t)
        largo += len(t)
        if b == 0x0A or largo >= ancho:
            lineas.append('"' + "".join(actual) + '"')
            actual = []
            largo = 0
    if actual:
        lineas.append('"' + "".join(actual) + '"')
    if not lineas:
        lineas.append('""')
    return "\n".join(lineas)


def fuente_cpp(datos):
    return (
        "// Generado al compilar por scripts/ensamblar_pagina.py desde interfaz_escritorio/. No editar.\n"
        '#include "remoto/pagina_incrustada.h"\n\n'
        "namespace ridazer::remoto {\n"
        "namespace {\n"
        "const char DOCUMENTO[] =\n"
        + literal_cpp(datos)
        + ";\n"
        "}  // namespace\n\n"
        "std::string_view pagina_incrustada() { return std::string_view(DOCUMENTO, sizeof DOCUMENTO - 1); }\n\n"
        "}  // namespace ridazer::remoto\n"
    ).encode("utf-8")


def escribir_si_cambia(ruta, datos):
    try:
        with open(ruta, "rb") as f:
            if f.read() == datos:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(ruta)), exist_ok=True)
    temporal = ruta + ".tmp"
    with open(temporal, "wb") as f:
        f.write(datos)
    os.replace(temporal, ruta)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--fuentes", required=True, help="carpeta interfaz_escritorio")
    p.add_argument("--html", required=True, help="documento ensamblado (copia para revisar)")
    p.add_argument("--cpp", help="fuente C++ con el documento")
    p.add_argument("--sello", help="archivo que se toca en cada ensamblado")
    a = p.parse_args()
    try:
        documento = ensamblar(a.fuentes)
    except ErrorPagina as e:
        print(f"❌ [Página] {e}", file=sys.stderr)
        return 1
    escribir_si_cambia(a.html, documento)
    if a.cpp:
        escribir_si_cambia(a.cpp, fuente_cpp(documento))
    if a.sello:
        os.makedirs(os.path.dirname(os.path.abspath(a.sello)), exist_ok=True)
        with open(a.sello, "w") as f:
            f.write(f"{len(documento)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
