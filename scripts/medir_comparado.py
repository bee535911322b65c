#!/usr/bin/env python3
"""Mide, lado a lado y en una sola pasada, el reproductor de verdad frente a MPD
sobre la misma biblioteca de bancos (10.000 FLAC etiquetados en 1.000 carpetas):

- primer escaneo: arranque sin pantalla con una base nueva hasta la primera
  respuesta HTTP, frente al arranque de MPD con su base nueva hasta el final de
  `mpc update --wait` (MPD con salida de audio nula y un puerto propio del
  bucle local);
- reescaneo sin cambios: el de bench_escaneo (el programa lo hace en un hilo
  propio tras arrancar) y el segundo arranque del programa con la misma base,
  frente a un segundo `mpc update --wait`;
- arranque sin pantalla con la biblioteca vacía hasta la primera respuesta;
- wrk con 64 clientes sobre "/api/comando" y sobre la página del programa.

Imprime cada cifra y los cocientes. Uso: medir_comparado.py [carpeta_build]
El árbol de FLAC lo genera bench_escaneo (una sola vez, en su caché de /tmp).
"""
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
if not os.path.isabs(BUILD):
    BUILD = os.path.join(RAIZ, BUILD)
PROGRAMA = os.path.join(BUILD, "ridazer")
BANCO_ESCANEO = os.path.join(BUILD, "bench", "bench_escaneo")
ARBOL = "/tmp/ridazer_bench_escaneo/Biblioteca"
REPETICIONES = int(os.environ.get("RIDAZER_MEDIDA_REPETICIONES", "3"))
SEGUNDOS_WRK = int(os.environ.get("RIDAZER_MEDIDA_SEGUNDOS", "10"))
RE_PUERTO = re.compile(r"http://127\.0\.0\.1:(\d+)")
# Los servicios web de fuera (direcciones base que son ajustes): un banco no
# pide nada fuera del bucle local, así que todos apuntan a un puerto cerrado.
SERVICIOS_WEB = ["LRCLIB", "LETRAS_TEXTO", "TRADUCTOR", "MYMEMORY", "ITUNES", "DEEZER", "MUSICBRAINZ", "COVERART",
                 "WIKIPEDIA_ES", "WIKIPEDIA_EN", "RADIOS", "VOZ_OPENAI", "VOZ_ELEVENLABS", "VOZ_LECTURA"]
PUERTO_CERRADO = "http://127.0.0.1:9"


def linea(emoji, texto, error=False):
    print(f"{emoji} [Medida comparada] {texto}", file=sys.stderr if error else sys.stdout, flush=True)


def fallar(texto):
    linea("❌", texto, error=True)
    sys.exit(1)


def instalar_si_falta(programas, paquetes):
    if all(shutil.which(p) for p in programas):
        return
    linea("📦", "Instalando " + " ".join(paquetes))
    prefijo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(prefijo + ["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-q",
                              "--no-install-recommends", "-o", "DPkg::Lock::Timeout=600"] + paquetes, check=True)


def preparar_arbol():
    """El banco del reescaneo sin cambios genera el árbol (si falta), lo escanea
    y mide el reescaneo sin cambios; devuelve sus segundos. El programa hace ese
    reescaneo en su propio hilo tras arrancar, así que se mide aquí."""
    r = subprocess.run([BANCO_ESCANEO, "--benchmark_filter=BM_ReescaneoSinCambios", "--benchmark_format=json"],
                       check=True, capture_output=True, text=True)
    if not os.path.isdir(ARBOL):
        fallar(f"bench_escaneo no dejó el árbol en {ARBOL}")
    banco = json.loads(r.stdout)["benchmarks"][0]
    escala = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[banco.get("time_unit", "ns")]
    return banco["real_time"] * escala


def pedir_una_vez(puerto, peticion):
    """Una petición HTTP a 127.0.0.1; True si llegó una respuesta."""
    try:
        with socket.create_connection(("127.0.0.1", puerto), timeout=5) as s:
            s.sendall(peticion)
            return s.recv(16).startswith(b"HTTP/1.1 ")
    except OSError:
        return False


class Programa:
    """El reproductor en un entorno aislado (HOME, XDG, carpeta de trabajo y
    ejecutable propios; sin pantalla ni servidor de sonido)."""

    def __init__(self, raiz, musica):
        self.raiz = raiz
        self.bin = os.path.join(raiz, "bin")
        self.home = os.path.join(raiz, "home")
        self.trabajo = os.path.join(raiz, "trabajo")
        self.run = os.path.join(raiz, "run")
        self.dispositivos = os.path.join(raiz, "dispositivos")
        for d in (self.bin, self.home, self.trabajo, self.run, self.dispositivos):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.run, 0o700)
        config = os.path.join(self.home, ".config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_MUSIC_DIR="{musica}"\n')
        self.exe = os.path.join(self.bin, "ridazer")
        shutil.copy2(PROGRAMA, self.exe)  # la base vive junto al ejecutable

    def entorno(self):
        fuera = {"RIDAZER_URL_" + s: PUERTO_CERRADO for s in SERVICIOS_WEB}
        for v in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
            fuera[v] = PUERTO_CERRADO
        fuera["no_proxy"] = fuera["NO_PROXY"] = "127.0.0.1,localhost,::1"
        return {
            **fuera,
            "HOME": self.home,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "XDG_RUNTIME_DIR": self.run,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "PULSE_SERVER": "unix:" + os.path.join(self.raiz, "sin-servidor-de-sonido"),
            "TMPDIR": self.raiz,
            "RIDAZER_CARPETA_DISPOSITIVOS": self.dispositivos,
        }

    def borrar_base(self):
        for nombre in os.listdir(self.bin):
            if nombre.startswith("biblioteca_ridazer.db"):
                os.remove(os.path.join(self.bin, nombre))

    def arrancar_hasta_respuesta(self):
        """Segundos desde el lanzamiento hasta la primera respuesta HTTP."""
        inicio = time.perf_counter()
        proc = subprocess.Popen([self.exe], cwd=self.trabajo, env=self.entorno(), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        puerto = []
        salida = []
        listo = threading.Event()

        def leer():
            for l in proc.stdout:
                salida.append(l)
                m = RE_PUERTO.search(l)
                if m and not puerto:
                    puerto.append(int(m.group(1)))
                    listo.set()
            listo.set()

        lector = threading.Thread(target=leer, daemon=True)
        lector.start()
        try:
            if not listo.wait(120) or not puerto:
                fallar("El programa no anunció su puerto:\n" + "".join(salida[-20:]))
            limite = time.perf_counter() + 60
            while not pedir_una_vez(puerto[0], b"OPTIONS /api/comando HTTP/1.1\r\nHost: x\r\n\r\n"):
                if time.perf_counter() > limite:
                    fallar("El programa no contestó")
                time.sleep(0.0005)
            return time.perf_counter() - inicio, puerto[0], proc, salida
        except BaseException:
            proc.kill()
            proc.wait()
            raise

    def medir(self):
        t, _, proc, _ = self.arrancar_hasta_respuesta()
        parar(proc)
        return t


def parar(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def puerto_libre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Mpd:
    def __init__(self, raiz, musica):
        self.raiz = raiz
        self.puerto = puerto_libre()
        self.conf = os.path.join(raiz, "mpd.conf")
        self.base = os.path.join(raiz, "mpd.db")
        with open(self.conf, "w") as f:
            f.write(f'music_directory "{musica}"\ndb_file "{self.base}"\nlog_file "{raiz}/mpd.log"\n'
                    f'bind_to_address "127.0.0.1"\nport "{self.puerto}"\nzeroconf_enabled "no"\n'
                    'audio_output {\n  type "null"\n  name "nulo"\n}\n')
        self.proc = None

    def mpc(self, *args):
        return subprocess.run(["mpc", "-q", "-h", "127.0.0.1", "-p", str(self.puerto), *args], check=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def arrancar(self):
        """Arranca MPD con la base que haya; devuelve cuando acepta órdenes. Con
        la base nueva MPD empieza a indexar el árbol en cuanto arranca."""
        self.proc = subprocess.Popen(["mpd", "--no-daemon", self.conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        limite = time.perf_counter() + 30
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.puerto), timeout=1) as s:
                    if s.recv(16).startswith(b"OK MPD"):
                        return
            except OSError:
                pass
            if time.perf_counter() > limite:
                fallar("MPD no arrancó")
            time.sleep(0.002)

    def parar(self):
        if self.proc:
            parar(self.proc)
            self.proc = None

    def actualizar(self):
        """Segundos de `mpc update --wait`."""
        inicio = time.perf_counter()
        self.mpc("update", "--wait")
        return time.perf_counter() - inicio

    def canciones(self):
        r = subprocess.run(["mpc", "-h", "127.0.0.1", "-p", str(self.puerto), "stats"], check=True,
                           capture_output=True, text=True)
        m = re.search(r"Songs:\s+(\d+)", r.stdout)
        return int(m.group(1)) if m else -1


def mediana(xs):
    return statistics.median(xs)


def ms(s):
    return f"{s * 1000:8.1f} ms"


def wrk(puerto, ruta, guion=None):
    args = ["wrk", "-t", "8", "-c", "64", "-d", f"{SEGUNDOS_WRK}s", "--latency"]
    if guion:
        args += ["-s", guion]
    r = subprocess.run(args + [f"http://127.0.0.1:{puerto}{ruta}"], capture_output=True, text=True, check=True)
    rps = float(re.search(r"^Requests/sec:\s+([\d.]+)", r.stdout, re.M).group(1))
    p99 = re.search(r"^\s+99%\s+(\S+)", r.stdout, re.M).group(1)
    return rps, p99


def main():
    if not os.access(PROGRAMA, os.X_OK) or not os.access(BANCO_ESCANEO, os.X_OK):
        fallar(f"Faltan {PROGRAMA} o {BANCO_ESCANEO} (compila antes: make build)")
    instalar_si_falta(["mpd", "mpc"], ["mpd", "mpc"])
    instalar_si_falta(["wrk"], ["wrk"])
    reescaneo = preparar_arbol()
    carga = open("/proc/loadavg").read().split()[:3]
    linea("📏", f"Biblioteca {ARBOL}; {REPETICIONES} repeticiones (mediana); carga de la máquina: {' '.join(carga)}")

    with tempfile.TemporaryDirectory(prefix="ridazer-comparado.") as tmp:
        # Cada repetición mide MPD y el programa uno tras otro, así una máquina
        # cuya carga cambia durante la medida pesa igual en los dos lados.
        # MPD: primera actualización con una base nueva y una segunda sin cambios;
        # el programa: primer arranque con base nueva, segundo con la misma.
        mpd_primera, mpd_sin_cambios, canciones = [], [], -1
        prog = Programa(os.path.join(tmp, "ridazer"), ARBOL)
        primera, segunda = [], []
        for i in range(REPETICIONES):
            carpeta = os.path.join(tmp, f"mpd{i}")
            os.makedirs(carpeta)
            m = Mpd(carpeta, ARBOL)
            inicio = time.perf_counter()
            m.arrancar()
            try:
                m.actualizar()
                mpd_primera.append(time.perf_counter() - inicio)
                mpd_sin_cambios.append(m.actualizar())
                canciones = m.canciones()
            finally:
                m.parar()
            prog.borrar_base()
            primera.append(prog.medir())
            segunda.append(prog.medir())
        linea("🎵", f"MPD: {canciones} canciones")

        vacio = Programa(os.path.join(tmp, "vacio"), os.path.join(tmp, "vacia"))
        os.makedirs(os.path.join(tmp, "vacia"))
        arranque_vacio = [vacio.medir() for _ in range(max(REPETICIONES, 5))]

        # wrk contra el programa sin biblioteca, ya arrancado.
        _, puerto, proc, _ = vacio.arrancar_hasta_respuesta()
        try:
            guion = os.path.join(tmp, "orden.lua")
            with open(guion, "w") as f:
                f.write('wrk.method = "POST"\n'
                        'wrk.body = \'{"accion":"track","track":true,"indice":3,"id":42}\'\n'
                        'wrk.headers["Content-Type"] = "application/json"\n')
            rps_orden, p99_orden = wrk(puerto, "/api/comando", guion)
            rps_pagina, p99_pagina = wrk(puerto, "/")
        finally:
            parar(proc)

    print()
    linea("📊", f"Primer escaneo, arranque hasta la 1.ª respuesta: {ms(mediana(primera))}   "
                f"MPD arranque + update (base nueva): {ms(mediana(mpd_primera))}   cociente {mediana(primera) / mediana(mpd_primera):5.2f}"
                f" (mediana por repetición {mediana([a / b for a, b in zip(primera, mpd_primera)]):5.2f})")
    linea("📊", f"Reescaneo sin cambios (bench_escaneo): {ms(reescaneo)}   "
                f"MPD update sin cambios: {ms(mediana(mpd_sin_cambios))}   "
                f"cociente {reescaneo / mediana(mpd_sin_cambios):5.2f}")
    linea("📊", f"Segundo arranque con la misma base hasta la 1.ª respuesta: {ms(mediana(segunda))}")
    linea("📊", f"Arranque sin pantalla con la biblioteca vacía hasta la 1.ª respuesta: {ms(mediana(arranque_vacio))}"
                f"   (mín. {ms(min(arranque_vacio))})")
    linea("📊", f"wrk -c64 /api/comando: {rps_orden:10.0f} pet/s   p99 {p99_orden}")
    linea("📊", f"wrk -c64 página /:     {rps_pagina:10.0f} pet/s   p99 {p99_pagina}")


if __name__ == "__main__":
    main()
