# Ridazer: `make run` instala lo que falte, compila y arranca el reproductor;
# `make test` instala, compila y pasa todas las pruebas.
BUILD ?= build
JOBS  ?= $(shell nproc)
ARGS  ?=

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/instalar_dependencias.sh
	@scripts/instalar_playwright.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/arrancar.sh $(BUILD)/ridazer $(ARGS)

test: build
	scripts/ejecutar_pruebas.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
