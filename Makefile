# Ridazer: `make run` instala lo que falte, compila y arranca el reproductor;
# `make test` instala, compila y pasa todas las pruebas.
# `make sanitizar` pasa las pruebas unitarias con AddressSanitizer y
# UndefinedBehaviorSanitizer (clang, carpeta build-sanitizar, que también compila
# los arneses de tests/fuzz/); `make sanitizar-hilos` pasa con ThreadSanitizer las
# suites concurrentes (anillo, cola de órdenes, motor, precarga, HTTP, ejecutor y
# latido con sus trabajadores); `make fuzz`
# corre cada arnés FUZZ_SEGUNDOS sobre su corpus.
BUILD ?= build
BUILD_SAN ?= build-sanitizar
BUILD_HILOS ?= build-hilos
FUZZ_SEGUNDOS ?= 25
# Opciones extra de CMake para las tres compilaciones (p. ej. -DRIDAZER_WERROR=ON).
CMAKE_EXTRA ?=
JOBS  ?= $(shell nproc)
ARGS  ?=

.PHONY: all deps deps-pruebas build run test bench clean sanitizar sanitizar-hilos fuzz

all: build

deps:
	@scripts/instalar_dependencias.sh

# Las herramientas de las pruebas del navegador (npm) sólo hacen falta para probar.
deps-pruebas: deps
	@scripts/instalar_playwright.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_EXTRA)

# Con CMAKE_EXTRA, una carpeta ya configurada recibe también esas opciones.
build: deps $(BUILD)/CMakeCache.txt
	$(if $(CMAKE_EXTRA),cmake -S . -B $(BUILD) $(CMAKE_EXTRA) >/dev/null)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/arrancar.sh $(BUILD)/ridazer $(ARGS)

test: deps-pruebas build
	scripts/ejecutar_pruebas.sh $(BUILD)

# Los bancos de Google Benchmark y después la medida lado a lado con MPD.
bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done
	scripts/medir_comparado.py $(BUILD)

$(BUILD_SAN)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRIDAZER_SANITIZAR=address,undefined -DRIDAZER_FUZZ=ON $(CMAKE_EXTRA)

$(BUILD_HILOS)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_HILOS) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRIDAZER_SANITIZAR=thread $(CMAKE_EXTRA)

# Sin la pantalla virtual: las suites de ventana y del navegador se quedan fuera.
sanitizar: deps $(BUILD_SAN)/CMakeCache.txt
	$(if $(CMAKE_EXTRA),cmake -S . -B $(BUILD_SAN) $(CMAKE_EXTRA) >/dev/null)
	cmake --build $(BUILD_SAN) -j $(JOBS) --target ridazer pruebas_unitarias
	RIDAZER_PRUEBAS_SIN_PANTALLA=1 scripts/ejecutar_pruebas.sh $(BUILD_SAN) -LE 'escritorio|navegador|fuzz' -E _NOT_BUILT

# Las suites de nucleo que miden el reloj (pasadas de pocos ms, un sonido que llega
# al sumidero a tiempo real) no pasan por ThreadSanitizer: su freno de decenas de
# veces las falsea; su lógica de hilos ya la recorren las demás suites de nucleo.
SIN_HILOS_TIEMPO = ArranqueBinarioSerie|CambiosCarpetaSerie|LectorCdEnHilo|AccionesIpcEnHilo

sanitizar-hilos: deps $(BUILD_HILOS)/CMakeCache.txt
	$(if $(CMAKE_EXTRA),cmake -S . -B $(BUILD_HILOS) $(CMAKE_EXTRA) >/dev/null)
	cmake --build $(BUILD_HILOS) -j $(JOBS) --target ridazer pruebas_motor pruebas_mensajes pruebas_remoto pruebas_nucleo
	RIDAZER_PRUEBAS_SIN_PANTALLA=1 scripts/ejecutar_pruebas.sh $(BUILD_HILOS) -L '^(motor|mensajes|remoto|nucleo)$$' \
	  -E '_NOT_BUILT|$(SIN_HILOS_TIEMPO)'

fuzz: deps $(BUILD_SAN)/CMakeCache.txt
	cmake --build $(BUILD_SAN) -j $(JOBS) --target arneses_fuzz
	scripts/correr_fuzz.sh $(BUILD_SAN) $(FUZZ_SEGUNDOS)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_HILOS)
