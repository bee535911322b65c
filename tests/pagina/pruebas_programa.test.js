// Pruebas de la página en Chromium sin pantalla contra el programa de verdad:
// el reproductor arranca sin ventana con una biblioteca de FLAC cortas, sirve
// su página y su API, y toca por su dispositivo silencioso (o por el servidor
// de sonido privado de `make test`). Lo que el programa no puede mostrar por
// HTTP (los avisos del sistema, el canal IPC de la ventana) se prueba contra el
// servidor de prueba en pruebas_pagina.test.js.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas de escritorio y teléfono
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');

const comun = require('./navegador_prueba');
const { ProgramaReal, prepararPruebaPrograma } = require('./programa_real');

const { dormir } = comun;
const PLAZO_MS = 30000;   // el programa de verdad en una máquina cargada
const prueba = prepararPruebaPrograma();
const { falta: FALTA, capturas: CAPTURAS, ffmpeg: FFMPEG, binario: BINARIO } = prueba;

const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) =>
    comun.esperarQue(condicion, descripcion, plazo, 100);

// Abre la página del programa. Cada orden que la página manda por POST queda en
// `ordenes`; cada dirección de fuera que pida, en `fuera`.
const abrirPagina = ({ movil = false } = {}) => prueba.abrirPagina({ movil, escala: 2, esperar: 'temas' });

// La pista de la biblioteca de la página con ese título: { indice, id, ruta }.
async function pistaPorTitulo(pagina, titulo) {
    const p = await pagina.evaluate((t) => {
        const i = bibliotecaPistas.findIndex((x) => x.titulo === t);
        if (i < 0) return null;
        const x = bibliotecaPistas[i];
        return { indice: i, id: x.db_id !== undefined ? x.db_id : x.id, ruta: x.ruta_archivo, tasa: x.sample_rate };
    }, titulo);
    assert.ok(p, 'la página conoce ' + titulo);
    const f = prueba.programa.pistas.find((x) => x.ruta === p.ruta);
    duraciones.set(p.id, f ? f.segundos : 0);
    return p;
}
const duraciones = new Map();   // id → segundos de la pista de la biblioteca de prueba

// Espera a que el programa informe por su telemetría que toca la pista. El motor
// anota el id al recibir la orden y la instala al cargarla: cuenta la pista ya
// instalada, con su duración.
async function esperarQueElProgramaToque(id, descripcion) {
    const segundos = duraciones.get(id);
    return esperarQue(async () => {
        const t = await prueba.programa.telemetria();
        return t.pista_id === id && t.reproduciendo === true && !t.fin_de_pista &&
            (!segundos || Math.abs(t.duracion - segundos) < 0.05) ? t : null;
    }, 'el programa toca ' + descripcion);
}

const ordenesDe = (ordenes, clave) => ordenes.filter((o) => o[clave] === true);
const idsDePistas = (ordenes) => ordenesDe(ordenes, 'track').map((o) => o.id);

describe('la página servida por el programa', { skip: FALTA || false }, () => {
    test('carga sin errores, con la inyección del programa, cambia de vista y recuerda la paleta', async () => {
        const { pagina, errores } = await abrirPagina();
        const info = await pagina.evaluate(() => ({
            puerto: window.PUERTO_RIDAZER_NATIVO,
            inicial: window.BIBLIOTECA_INICIAL,
            apiBase: API_BASE,
            pistas: bibliotecaPistas.map((p) => p.titulo),
            albumes: bibliotecaAlbumes.map((a) => a.titulo),
            vista: vistaActual,
            titulo: document.title
        }));
        assert.equal(info.puerto, prueba.programa.puerto);
        assert.deepEqual(info.inicial, { directorio_raiz: prueba.programa.musica, total_pistas: 7 });
        assert.equal(info.apiBase, '');
        assert.equal(info.vista, 'biblioteca');
        assert.equal(info.titulo, 'Do Zevovav Studio • Digital Audio Workstation');
        // La biblioteca en el orden del catálogo: álbumes por intérprete, pistas por número.
        assert.deepEqual(info.albumes, ['Atardecer', 'Noches', 'Río']);
        assert.deepEqual(info.pistas, ['Viento del Sur', 'Lago Gutiérrez', 'Cerro Otto', 'Milonga Corta', 'Tango Largo',
            'Río Abajo', 'Puerto Madryn']);
        assert.equal(await pagina.locator('.album-card').count(), 3);
        await esperarQue(async () => (await pagina.textContent('#chip-status-backend')).includes('RIDAZER MOTOR: ACTIVO'),
            'chip de conexión activo tras el sondeo');
        // El bloque de salida llega de la telemetría del programa.
        const t = await prueba.programa.telemetria();
        await esperarQue(async () => (await pagina.textContent('#txt-status-pcores')) ===
            'P-CORE #' + t.pcore_audio + ' (DSP) • #' + t.pcore_dac + ' (DAC)', 'núcleos de la telemetría');

        // Vistas: pestañas, barra lateral y teclas.
        const visibles = () => pagina.evaluate(() => [...document.querySelectorAll('.work-view-container > section')]
            .filter((s) => getComputedStyle(s).display !== 'none').map((s) => s.id));
        for (const [boton, clave, seccion] of [['#tab-btn-master-eq', 'master_eq', 'view-master-eq'],
            ['#tab-btn-wave', 'espectral', 'view-espectral'], ['#tab-btn-lounge', 'lounge_dj', 'view-lounge-dj'],
            ['#side-tool-bib', 'biblioteca', 'view-biblioteca']]) {
            await pagina.click(boton);
            assert.equal(await pagina.evaluate(() => vistaActual), clave);
            assert.deepEqual(await visibles(), [seccion]);
            // A 1280 px la pestaña activa muestra su texto entero; las otras se recortan con puntos suspensivos.
            const texto = await pagina.evaluate(() => {
                const t = document.querySelector('.nav-tab-item.activa .tab-texto');
                return t ? { entero: t.scrollWidth <= t.clientWidth + 1, estilo: getComputedStyle(t).textOverflow } : null;
            });
            assert.deepEqual(texto, { entero: true, estilo: 'ellipsis' }, 'pestaña activa de ' + clave);
        }
        await pagina.keyboard.press('l');
        assert.deepEqual(await visibles(), ['view-lyrics']);
        await pagina.click('#side-tool-bib');

        // La paleta elegida sobrevive a la recarga de la página del programa.
        await pagina.selectOption('#select-estilo-tonal', 'fuego-gitano');
        const fondo = () => pagina.evaluate(() => getComputedStyle(document.body).getPropertyValue('--bg-obsidian-root').trim());
        const fondoElegido = await fondo();
        assert.doesNotMatch(fondoElegido, /^oklch\(0\.12 0\.012 260\)$/);
        await pagina.reload();
        await comun.abrirTablaDeTemas(pagina, PLAZO_MS);
        assert.equal(await pagina.inputValue('#select-estilo-tonal'), 'fuego-gitano');
        assert.equal(await pagina.evaluate(() => document.body.classList.contains('tema-fuego-gitano')), true);
        assert.equal(await fondo(), fondoElegido);
        await dormir(600);
        assert.deepEqual(errores, []);
    });

    test('las tipografías llegan del programa: la página no pide nada fuera', async () => {
        const { pagina, errores, fuera } = await abrirPagina();
        const familias = () => pagina.evaluate(() => [...document.fonts].map((f) => f.family.replace(/["']/g, '')));
        await esperarQue(async () => (await familias()).includes('JetBrains Mono'), 'las reglas de las tipografías');
        const cargadas = await pagina.evaluate(async () => {
            await Promise.all(['300 16px Inter', '700 16px Inter', '400 16px "JetBrains Mono"', '700 16px "JetBrains Mono"']
                .map((f) => document.fonts.load(f)));
            return [...document.fonts].filter((f) => f.status === 'loaded')
                .map((f) => f.family.replace(/["']/g, '') + ' ' + f.weight);
        });
        for (const f of ['Inter 300', 'Inter 700', 'JetBrains Mono 400', 'JetBrains Mono 700'])
            assert.ok(cargadas.includes(f), f + ' cargada (' + cargadas.join(', ') + ')');
        const pedidas = await pagina.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name)
            .filter((n) => n.includes('/fuentes/')));
        assert.ok(pedidas.length >= 5, pedidas.join(', '));
        for (const p of pedidas) assert.ok(p.startsWith(prueba.programa.url + 'fuentes/'), p);
        assert.deepEqual(fuera, []);
        assert.deepEqual(errores, []);
    });

    test('elegir una pista manda "track" y el programa la toca; la página muestra su posición', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        const tango = await pistaPorTitulo(pagina, 'Tango Largo');
        await pagina.click('#tbody-pistas tr:nth-child(' + (tango.indice + 1) + ')');
        await esperarQue(() => ordenesDe(ordenes, 'track').length === 1, 'la orden track');
        const { tasa, ...orden } = tango;
        assert.deepEqual(ordenes, [{ track: true, ...orden }],
            'solo "track": el programa arranca solo la pista elegida');
        const t = await esperarQueElProgramaToque(tango.id, 'Tango Largo');
        assert.equal(t.duracion, 30);
        assert.equal(t.fin_de_pista, false);
        assert.deepEqual(prueba.programa.cargas().slice(-1), [{ id: tango.id, ruta: tango.ruta }]);
        assert.equal(await pagina.textContent('#lbl-titulo'), 'Tango Largo');
        assert.equal(await pagina.textContent('#header-pista-txt'), 'Bandoneón Club - Tango Largo');
        // La posición y la duración llegan del sondeo.
        await esperarQue(async () => (await pagina.textContent('#lbl-tiempo-act')) >= '00:02', 'la posición avanza');
        assert.equal(await pagina.textContent('#lbl-tiempo-tot'), '00:30');
        assert.equal(await pagina.evaluate(() => reproduciendo), true);
        // La salida pasa a la frecuencia de la pista y la página lo muestra.
        assert.equal(tasa, 44100);
        await esperarQue(async () => (await prueba.programa.telemetria()).dac_sr === tasa, 'la salida a 44,1 kHz');
        await esperarQue(async () => (await pagina.textContent('#txt-status-dac')).includes(': 44.1 kHz / 32b ('),
            'la página muestra la frecuencia de la salida');
        // La pista se eligió desde la biblioteca: la vista no cambia.
        assert.equal(await pagina.evaluate(() => vistaActual), 'biblioteca');
        // Pausa por el botón: el programa se detiene y la página no vuelve a "tocando".
        await esperarQue(() => pagina.evaluate(() => reproduciendo), 'la página tocando');
        await pagina.click('#btn-hero-play');
        await esperarQue(async () => (await prueba.programa.telemetria()).reproduciendo === false, 'el programa en pausa');
        await dormir(1500);
        assert.equal(await pagina.evaluate(() => reproduciendo), false);
        assert.deepEqual(ordenes.slice(1), [{ pause: true }]);
        assert.deepEqual(errores, []);
    });

    test('siguiente y anterior siguen el álbum, la cola y la biblioteca, y el programa toca cada una', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        const titulos = ['Viento del Sur', 'Lago Gutiérrez', 'Cerro Otto', 'Milonga Corta', 'Tango Largo', 'Río Abajo',
            'Puerto Madryn'];
        const p = {};
        for (const t of titulos) p[t] = await pistaPorTitulo(pagina, t);
        const siguiente = 'button[title="Pista Siguiente (B)"]';
        const anterior = 'button[title="Pista Anterior (Z)"]';
        // Cada paso: la orden "track" con la pista esperada y el programa tocándola.
        const paso = async (accion, titulo) => {
            const antes = ordenesDe(ordenes, 'track').length;
            await accion();
            await esperarQue(() => ordenesDe(ordenes, 'track').length === antes + 1, 'orden track hacia ' + titulo);
            assert.equal(ordenesDe(ordenes, 'track')[antes].id, p[titulo].id, 'la página pide ' + titulo);
            await esperarQueElProgramaToque(p[titulo].id, titulo);
            await esperarQue(async () => (await pagina.textContent('#lbl-titulo')) === titulo, 'la página muestra ' + titulo);
        };
        // "Anterior" pasado el tercer segundo solo vuelve al principio: se espera a
        // que la página sepa que la pista está al principio antes de pulsarlo.
        const alPrincipio = () => esperarQue(() => pagina.evaluate(() => tiempoActualSeg < 2), 'la pista al principio');

        // Álbum: de la última pista vuelve a la primera; de la primera, anterior va a la última.
        await paso(() => pagina.click('#tbody-pistas tr:nth-child(' + (p['Viento del Sur'].indice + 1) + ')'), 'Viento del Sur');
        await paso(() => pagina.click(siguiente), 'Lago Gutiérrez');
        await paso(() => pagina.keyboard.press('b'), 'Cerro Otto');
        await paso(() => pagina.click(siguiente), 'Viento del Sur');
        await alPrincipio();
        await paso(() => pagina.click(anterior), 'Cerro Otto');
        await alPrincipio();
        await paso(() => pagina.keyboard.press('z'), 'Lago Gutiérrez');

        // Pasados 3 s, anterior solo lleva al principio: "seek" a 0 y el programa vuelve al inicio.
        await pagina.evaluate(() => enviarComando('seek', { segundos: 8 }));
        await esperarQue(() => pagina.evaluate(() => tiempoActualSeg >= 8), 'la página en el segundo 8');
        const tracksAntes = ordenesDe(ordenes, 'track').length;
        await pagina.click(anterior);
        await esperarQue(async () => (await prueba.programa.telemetria()).tiempo < 3, 'el programa vuelve al principio');
        assert.deepEqual(ordenes.filter((o) => o.seek === true).slice(-1), [{ seek: true, segundos: 0 }]);
        assert.equal(ordenesDe(ordenes, 'track').length, tracksAntes, 'sin cambio de pista');
        assert.equal((await prueba.programa.telemetria()).pista_id, p['Lago Gutiérrez'].id);

        // Cola: sus entradas en orden; al acabarse sigue con el álbum de la que suena.
        await paso(() => pagina.evaluate((ids) => {
            colaReproduccion = ids.map((id) => bibliotecaPistas.find((x) => x.db_id === id));
            reproducirPistaDeLista(0);
        }, [p['Río Abajo'].id, p['Cerro Otto'].id]), 'Río Abajo');
        await paso(() => pagina.click(siguiente), 'Cerro Otto');
        await paso(() => pagina.click(siguiente), 'Viento del Sur');

        // Biblioteca: sin álbumes, el orden de la lista plana, dando la vuelta.
        await pagina.evaluate(() => {
            modoReproduccionCola = false;
            bibliotecaAlbumes = [];
            albumEnReproduccionActual = null;
            albumSeleccionadoActual = null;
        });
        await paso(() => pagina.evaluate(() => seleccionarPista(6)), 'Puerto Madryn');
        await paso(() => pagina.click(siguiente), 'Viento del Sur');
        await alPrincipio();
        await paso(() => pagina.click(anterior), 'Puerto Madryn');
        await alPrincipio();
        await paso(() => pagina.click(anterior), 'Río Abajo');

        // Cada orden dio exactamente una carga en el programa, en el mismo orden.
        const pedidas = idsDePistas(ordenes);
        assert.deepEqual(prueba.programa.cargas().slice(-pedidas.length).map((c) => c.id), pedidas);
        assert.deepEqual(errores, []);
    });

    test('al final de una pista se avanza exactamente una vez, a la siguiente del álbum', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        const corta = await pistaPorTitulo(pagina, 'Milonga Corta');
        const larga = await pistaPorTitulo(pagina, 'Tango Largo');
        const cargasAntes = prueba.programa.cargas().length;
        await pagina.click('#tbody-pistas tr:nth-child(' + (corta.indice + 1) + ')');
        // La pista de 3 s termina sola; la página pide la siguiente y el programa la toca
        // (las cargas de la consola dicen luego que sonaron las dos, una vez cada una).
        await esperarQueElProgramaToque(larga.id, 'Tango Largo tras el fin de Milonga Corta');
        await esperarQue(async () => (await pagina.textContent('#lbl-titulo')) === 'Tango Largo', 'la página la muestra');
        await dormir(4000);
        assert.deepEqual(idsDePistas(ordenes), [corta.id, larga.id], 'un solo avance');
        assert.deepEqual(prueba.programa.cargas().slice(cargasAntes).map((c) => c.id), [corta.id, larga.id],
            'el programa no avanzó por su cuenta');
        const t = await prueba.programa.telemetria();
        assert.equal(t.pista_id, larga.id);
        assert.equal(t.reproduciendo, true);
        assert.equal(t.fin_de_pista, false);
        assert.deepEqual(ordenes.filter((o) => !o.track), [], 'ni "next" ni "play" de más');
        assert.deepEqual(errores, []);
    });
});

describe('teléfono y capturas contra el programa', { skip: FALTA || false }, () => {
    test('en un teléfono play/pausa van por "/api/comando" y la posición llega del sondeo', async () => {
        const { pagina, errores, ordenes } = await abrirPagina({ movil: true });
        assert.equal(await pagina.evaluate(() => typeof window.ipc), 'undefined');
        const caja = await pagina.locator('#btn-hero-play').boundingBox();
        assert.ok(caja && caja.x >= 0 && caja.x + caja.width <= 390, 'el botón de reproducir cabe en la pantalla');
        assert.ok(await pagina.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
            'la página no se desplaza de lado en el teléfono');
        // La duración de cada tema se ve entera dentro de la pantalla.
        const dur = await pagina.locator('#tbody-pistas tr:first-child .col-dur').boundingBox();
        assert.ok(dur && dur.width > 0 && dur.x + dur.width <= 390, 'la duración cabe en la pantalla');
        const lago = await pistaPorTitulo(pagina, 'Lago Gutiérrez');
        await pagina.locator('#tbody-pistas tr').nth(lago.indice).tap();
        await esperarQueElProgramaToque(lago.id, 'Lago Gutiérrez');
        const posicion = () => pagina.textContent('#lbl-tiempo-act');
        await esperarQue(async () => (await posicion()) >= '00:02', 'la posición del sondeo');
        assert.equal(await pagina.textContent('#lbl-tiempo-tot'), '00:30');
        assert.equal(await pagina.evaluate(() => document.getElementById('btn-hero-play').classList.contains('reproduciendo')), true);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'telefono.png') });

        // Pausa: el programa se detiene y la posición de la página se queda quieta.
        await esperarQue(() => pagina.evaluate(() => reproduciendo), 'la página tocando');
        await pagina.tap('#btn-hero-play');
        await esperarQue(async () => (await prueba.programa.telemetria()).reproduciendo === false, 'el programa en pausa');
        await dormir(1200);
        const quieta = await posicion();
        const tiempoPausa = (await prueba.programa.telemetria()).tiempo;
        await dormir(2000);
        assert.equal(await posicion(), quieta);
        assert.equal(await pagina.evaluate(() => document.getElementById('btn-hero-play').classList.contains('reproduciendo')), false);
        // Reproducir: sigue desde donde quedó y la posición vuelve a avanzar.
        await pagina.tap('#btn-hero-play');
        await esperarQueElProgramaToque(lago.id, 'Lago Gutiérrez de nuevo');
        const siguientePosicion = String(Math.floor(tiempoPausa) + 2).padStart(2, '0');
        await esperarQue(async () => (await posicion()) >= '00:' + siguientePosicion, 'la posición avanza de nuevo');
        assert.ok((await prueba.programa.telemetria()).tiempo > tiempoPausa, 'el programa siguió desde la pausa');
        assert.deepEqual(ordenes.filter((o) => !o.track), [{ pause: true }, { play: true }]);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'telefono_tocando.png'), fullPage: false });
        assert.deepEqual(errores, []);
    });

    test('capturas del escritorio con el programa tocando', async () => {
        const { pagina, errores } = await abrirPagina();
        const viento = await pistaPorTitulo(pagina, 'Viento del Sur');
        await pagina.click('#tbody-pistas tr:nth-child(' + (viento.indice + 1) + ')');
        await esperarQueElProgramaToque(viento.id, 'Viento del Sur');
        await esperarQue(async () => (await pagina.textContent('#lbl-tiempo-act')) >= '00:02', 'la posición avanza');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'escritorio.png') });
        await pagina.click('#tab-btn-wave');
        await dormir(800);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'escritorio_espectral.png') });
        for (const f of ['escritorio.png', 'escritorio_espectral.png', 'telefono.png', 'telefono_tocando.png']) {
            assert.ok(fs.statSync(path.join(CAPTURAS, f)).size > 5000, f);
        }
        assert.deepEqual(errores, []);
    });
});

describe('el enriquecedor con el programa en reposo', { skip: FALTA || false }, () => {
    test('las pistas tocadas y sus siguientes quedaron preparadas con su ".lrc"', async () => {
        const tocadas = new Set(prueba.programa.cargas().map((c) => c.ruta));
        assert.ok(tocadas.size > 0);
        for (const ruta of tocadas) {
            await esperarQue(async () => fs.existsSync(hermano(ruta, 'lrc')), 'el ".lrc" de ' + ruta);
            assert.ok(fs.readFileSync(hermano(ruta, 'lrc'), 'utf8').startsWith('[00:00.00] '), ruta);
        }
    });

    test('un programa recién abierto y sin órdenes da a cada pista su ".lrc" y su hoja ".md"', async () => {
        // Los servicios de fuera apuntan a un puerto cerrado: cada pista recibe la guía de su análisis.
        const otro = new ProgramaReal(BINARIO);
        try {
            otro.crearBiblioteca(FFMPEG);
            await otro.iniciar();
            await esperarQue(async () => otro.pistas.every((p) =>
                fs.existsSync(hermano(p.ruta, 'lrc')) && fs.existsSync(hermano(p.ruta, 'md'))),
            'los archivos de todas las pistas', 120000);
            for (const p of otro.pistas) {
                const lrc = fs.readFileSync(hermano(p.ruta, 'lrc'), 'utf8');
                assert.ok(lrc.startsWith('[00:00.00] '), p.ruta);
                const hoja = fs.readFileSync(hermano(p.ruta, 'md'), 'utf8');
                assert.match(hoja, /^# .+ - .+\n\n- \*\*Álbum:\*\* .*\n- \*\*Duración:\*\* \d+\.\ds\n/, p.ruta);
                assert.ok(hoja.includes('- **Tempo:** '), p.ruta + ': con su análisis');
                assert.ok(hoja.endsWith('\n\n## Letra / Estructura Armónica\n\n```lrc\n' + lrc + '\n```\n'), p.ruta);
            }
            for (const d of ['covers', 'artists']) assert.ok(fs.existsSync(path.join(otro.trabajo, 'cache_revista', d)), d);
        } finally {
            const codigo = await otro.detener();
            if (codigo === 0) otro.limpiar();
            else console.log(otro.salida);
        }
    });
});

// El archivo de al lado con otra extensión ("song.flac" → "song.lrc").
function hermano(ruta, ext) { return ruta.replace(/\.[^./]+$/, '.' + ext); }
