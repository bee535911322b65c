// Las vistas de la sala en Chromium contra el programa de verdad: la consola de
// megafonía (con un guion de voz falso en "voces_locales"), el interruptor de la
// sala con sus momentos del día, la radio y el chip circadiano. Las órdenes que
// la página manda a "/api/comando" se anotan y siguen al programa; nada sale de
// la máquina.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas
'use strict';
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma, crearConFfmpeg } = require('./programa_real');

const { dormir } = comun;
const PLAZO_MS = 30000;

// Una voz "neural" falsa: medio segundo de tono a 22.050 Hz en el WAV pedido.
const GUION_VOZ = 'import sys, wave, math, struct\n' +
    'w = wave.open(sys.argv[4], "wb")\n' +
    'w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)\n' +
    'w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 660 * i / 22050))) for i in range(11025)))\n' +
    'w.close()\n';
const LINEA_VOZ = '[Megafonía Hi-Fi] Sintetizando con voz neural local';

// El programa con una voz local falsa; la radio suena sin un clic sobre su
// elemento de audio, como en la ventana.
const prueba = prepararPruebaPrograma({
    preparar: (programa, ffmpeg) => {
        programa.crearBiblioteca(ffmpeg);
        const voces = path.join(programa.trabajo, 'voces_locales');
        fs.mkdirSync(voces, { recursive: true });
        fs.writeFileSync(path.join(voces, 'es_AR-daniela-high.onnx'), 'modelo');
        fs.writeFileSync(path.join(voces, 'sintetizador_piper.py'), GUION_VOZ);
    },
    argumentosNavegador: ['--autoplay-policy=no-user-gesture-required']
});
const { falta: FALTA, capturas: CAPTURAS, ffmpeg: FFMPEG, binario: BINARIO } = prueba;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// Abre la página del programa. `hora` (Date) pone el reloj de la página; `almacen`
// (clave → texto) queda guardado antes de cargar; `movil` da el teléfono; fuera
// del programa sólo `permitir` (la emisora de prueba, también del bucle local).
async function abrirPagina({ movil = false, hora = null, almacen = null, permitir = null } = {}) {
    const consola = [];
    const abierta = await prueba.abrirPagina({
        movil, permitir: permitir ? [permitir] : [],
        ignorar: /Failed to load resource|ERR_FAILED|Acceso a micrófono no disponible/,
        antes: async (contexto, pagina) => {
            if (almacen) {
                await contexto.addInitScript((pares) => {
                    if (sessionStorage.getItem('__preparado')) return;
                    sessionStorage.setItem('__preparado', '1');
                    for (const [k, v] of Object.entries(pares)) localStorage.setItem(k, v);
                }, almacen);
            }
            if (hora) await pagina.clock.install({ time: hora });
            pagina.on('console', (m) => consola.push(m.text()));
        }
    });
    return { ...abierta, consola };
}

const textos = (pagina, selector) => pagina.$$eval(selector, (els) => els.map((e) => e.textContent));
const deAccion = (ordenes, accion) => ordenes.filter((o) => o && o[accion] === true);
const vecesVoz = () => prueba.programa.salida.split(LINEA_VOZ).length - 1;

describe('la consola de megafonía servida por el programa', { skip: FALTA || false }, () => {
    test('agenda por defecto, filtro, texto literal, alerta del formulario y capturas', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.evaluate(() => conmutarVista('megafonia'));
        assert.equal(await pagina.textContent('#pa-agenda-active-count'), 'AGENDA: 4 AVISOS ACTIVOS');
        assert.equal(await pagina.locator('#pa-agenda-cards-container .pa-agenda-card').count(), 4);
        assert.equal(JSON.parse(await pagina.evaluate(() => localStorage.getItem('ridazer_agenda_megafonia'))).length, 4);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'megafonia_escritorio.png') });

        // Sábado: sólo los avisos del día 6 (los cuatro), y la etiqueta del filtro.
        await pagina.click('#pa-day-filters button[data-dia="6"]');
        assert.equal(await pagina.textContent('#pa-agenda-filter-count'), 'FILTRADO: SOLO SÁBADO');
        await pagina.click('#pa-day-filters button[data-dia="3"]');
        assert.equal(await pagina.locator('.pa-agenda-card').count(), 3, 'el miércoles no hay degustación');

        // Un aviso nuevo con marcado en el texto y "ninguno" de alerta.
        await pagina.click('#pa-day-filters button[data-dia="-1"]');
        await pagina.evaluate(() => abrirModalNuevoAvisoAgenda());
        assert.ok(await pagina.isVisible('#pa-modal-crear-aviso .pa-modal-box'));
        await pagina.fill('#pa-form-titulo', '<b>Barra</b> & Co');
        await pagina.fill('#pa-form-hora', '09:05');
        await pagina.fill('#pa-form-texto', 'Texto <i>con</i> & marcas');
        await pagina.selectOption('#pa-form-select-alerta', 'ninguno');
        await pagina.click('text=GUARDAR EN AGENDA');
        assert.ok(!(await pagina.isVisible('#pa-modal-crear-aviso .pa-modal-box')));
        const guardada = JSON.parse(await pagina.evaluate(() => localStorage.getItem('ridazer_agenda_megafonia')));
        const nueva = guardada[4];
        assert.equal(nueva.alerta, 'ninguno');
        assert.equal(nueva.chime, false);
        assert.equal(await pagina.textContent('#card-agenda-' + nueva.id + ' .pa-agenda-titulo'), '<b>Barra</b> & Co');
        assert.equal(await pagina.textContent('#card-agenda-' + nueva.id + ' .pa-agenda-texto'), '"Texto <i>con</i> & marcas"');
        assert.equal(await pagina.textContent('#pa-agenda-active-count'), 'AGENDA: 5 AVISOS ACTIVOS');
        // Editar muestra la alerta guardada.
        await pagina.evaluate((id) => editarAvisoAgenda(id), nueva.id);
        assert.equal(await pagina.inputValue('#pa-form-select-alerta'), 'ninguno');
        await pagina.evaluate(() => cerrarModalNuevoAvisoAgenda());

        // Una lista vacía guardada sigue vacía al recargar.
        await pagina.evaluate(() => localStorage.setItem('ridazer_agenda_megafonia', '[]'));
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card', { timeout: PLAZO_MS });
        await pagina.evaluate(() => conmutarVista('megafonia'));
        assert.equal(await pagina.textContent('#pa-agenda-active-count'), 'AGENDA: 0 AVISOS ACTIVOS');
        assert.equal(await pagina.evaluate(() => localStorage.getItem('ridazer_agenda_megafonia')), '[]');
        assert.match(await pagina.textContent('#pa-agenda-cards-container'), /No hay avisos programados para este día\./);
        assert.deepEqual(errores, []);

        const movil = await abrirPagina({ movil: true });
        await movil.pagina.evaluate(() => conmutarVista('megafonia'));
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'megafonia_telefono.png') });
        assert.deepEqual(movil.errores, []);
    });

    test('la agenda dispara una vez por minuto y dos páginas con la misma agenda hablan una vez', async () => {
        const extra = { id: 'agenda-9', titulo: 'Segundo', hora: '12:30', dias: [0, 1, 2, 3, 4, 5, 6], voz: 'es_AR-daniela-high',
            vozNombre: 'Daniela', chime: true, activo: true, texto: 'Este no suena' };
        const agenda = await (async () => {
            const p = await abrirPagina();
            const lista = await p.pagina.evaluate(() => JSON.parse(JSON.stringify(PRESETS_AGENDA_DEFECTO)));
            return JSON.stringify(lista.concat([extra]));
        })();
        const hora = new Date(2026, 11, 14, 12, 29, 59);
        const antes = vecesVoz();
        const escritorio = await abrirPagina({ hora, almacen: { ridazer_agenda_megafonia: agenda } });
        const telefono = await abrirPagina({ movil: true, hora, almacen: { ridazer_agenda_megafonia: agenda } });
        for (const p of [escritorio, telefono]) {
            await esperarQue(() => deAccion(p.ordenes, 'sintetizar_anuncio').length > 0, 'el aviso de las 12:30');
        }
        await esperarQue(async () => (await prueba.programa.telemetria()).locucion_activa === true, 'la locución en curso', 15000);
        // El vigilante de la agenda (cada segundo) mira otras dos veces dentro del mismo minuto en
        // cada página: el reloj de la página corre 2,5 s de una vez.
        for (const p of [escritorio, telefono]) await p.pagina.clock.runFor(2500);
        for (const p of [escritorio, telefono]) {
            const avisos = deAccion(p.ordenes, 'sintetizar_anuncio');
            assert.equal(avisos.length, 1, 'un solo aviso por minuto y por página');
            const a = avisos[0];
            assert.equal(a.texto, 'Bienvenidos a Do Zevovav. Les deseamos un excelente servicio con la mejor selección musical audiófila.');
            assert.equal(a.voz, 'es_AR-daniela-high');
            assert.equal(a.chime, true);
            assert.equal(a.alerta, 'chime_tubular');
            assert.equal(a.clave_agenda, '12:30|' + a.texto);
            assert.ok(p.consola.some((l) => l.startsWith('[Megafonía Agenda] Disparando aviso programado autónomo: "Apertura de Salón & Bienvenida" (12:30)')));
            assert.deepEqual(p.errores, []);
        }
        await esperarQue(() => vecesVoz() > antes, 'la síntesis de la voz');
        await dormir(1500);
        assert.equal(vecesVoz() - antes, 1, 'las dos páginas hablan una sola vez');
    });

    test('micrófono en vivo, ganancia, señales y anuncio escrito', async () => {
        const { pagina, ordenes, consola, errores } = await abrirPagina();
        await pagina.evaluate(() => conmutarVista('megafonia'));
        // "Oír Señal" con "ninguno" no manda nada; con una alerta, "tocar_chime_hifi".
        await pagina.selectOption('#pa-panel-select-alerta', 'ninguno');
        await pagina.click('text=Oír Señal');
        await pagina.selectOption('#pa-panel-select-alerta', 'gong_ceremonial');
        await pagina.click('text=Oír Señal');
        await esperarQue(() => deAccion(ordenes, 'tocar_chime_hifi').length === 1, 'la señal de prueba');
        assert.equal(deAccion(ordenes, 'tocar_chime_hifi')[0].sonido, 'gong_ceremonial');

        // Ganancia: 200 → +6 dB, 0 → -60 dB.
        await pagina.evaluate(() => { const s = elementoPorId('pa-slider-mic-gain'); s.value = 200; s.dispatchEvent(new Event('input')); });
        assert.equal(await pagina.textContent('#pa-mic-gain-val'), '+6 dB');
        await pagina.evaluate(() => ajustarGananciaMicUi(0));
        assert.equal(await pagina.textContent('#pa-mic-gain-val'), '-60 dB');

        // Pulsar para hablar: carillón y luego ducking, aunque el micrófono se niegue.
        ordenes.length = 0;
        await pagina.hover('#pa-btn-ptt');
        await pagina.mouse.down();
        await esperarQue(() => deAccion(ordenes, 'conmutar_ducking_manual').length === 1, 'el pedido de ducking');
        const i = ordenes.findIndex((o) => o.tocar_chime_hifi);
        const j = ordenes.findIndex((o) => o.conmutar_ducking_manual);
        assert.ok(i >= 0 && i < j, 'el carillón va antes del ducking');
        assert.equal(ordenes[j].activo, true);
        assert.equal(await pagina.textContent('#pa-ptt-btn-text'), 'TRANSMITIENDO EN VIVO (MICRÓFONO ABIERTO)');
        await esperarQue(async () => (await prueba.programa.telemetria()).ducking_factor < 0.9, 'la música se agacha', 15000);
        await esperarQue(() => consola.some((l) => l.startsWith('Acceso a micrófono no disponible:')), 'el aviso del micrófono');
        await pagina.mouse.up();
        await esperarQue(() => deAccion(ordenes, 'conmutar_ducking_manual').length === 2, 'el fin del ducking');
        assert.equal(deAccion(ordenes, 'conmutar_ducking_manual')[1].activo, false);
        assert.equal(await pagina.textContent('#pa-channel-text'), 'CANAL DE SALA: EN REPOSO');

        // Anuncio escrito: texto recortado, voz y alerta de los selectores.
        await pagina.fill('#pa-panel-textarea', '  Hola sala  ');
        assert.equal(await pagina.textContent('#pa-char-counter'), '13 caracteres');
        await pagina.click('text=EMITIR POR PARLANTES');
        await esperarQue(() => deAccion(ordenes, 'sintetizar_anuncio').length === 1, 'el anuncio escrito');
        const a = deAccion(ordenes, 'sintetizar_anuncio')[0];
        assert.deepEqual([a.texto, a.voz, a.alerta], ['Hola sala', 'es_AR-daniela-high', 'gong_ceremonial']);
        assert.equal(await pagina.textContent('#pa-channel-text'), 'LOCUCIÓN EN CURSO (-20 dB)');
        assert.deepEqual(errores, []);
    });
});

describe('la sala: interruptor, momentos del día, estilos y calendario', { skip: FALTA || false }, () => {
    test('el lápiz sólo abre el editor, los dB se acotan y siguen tras recargar', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.evaluate(() => conmutarVista('lounge_dj'));
        await pagina.click('#daypart-btn-club .btn-edit-db-pencil');
        assert.ok(await pagina.isVisible('#modal-editar-db-sala .modal-editar-db-box'));
        assert.equal(await pagina.textContent('#modal-editar-db-titulo'), 'CONFIGURAR DECIBELES • TRASNOCHE / CLUB');
        assert.equal(await pagina.inputValue('#input-editar-db-valor'), '84');
        assert.equal(await pagina.evaluate(() => modoSalaComercialActivo), false, 'el lápiz no elige el momento');
        assert.ok(await pagina.$eval('#daypart-btn-cena', (e) => e.classList.contains('activo')));
        for (const [tecleado, guardado] of [['120', 110], ['12', 40], ['', 40], ['77', 77]]) {
            await pagina.evaluate(() => abrirModalEditarDecibeles(null, 'club', 'Trasnoche / Club'));
            await pagina.fill('#input-editar-db-valor', tecleado);
            await pagina.click('text=GUARDAR NIVEL');
            assert.equal(await pagina.textContent('#badge-db-club'), guardado + ' dB', 'tecleado ' + tecleado);
        }
        await pagina.screenshot({ path: path.join(CAPTURAS, 'sala_escritorio.png') });
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card', { timeout: PLAZO_MS });
        assert.equal(await pagina.textContent('#badge-db-club'), '77 dB');
        assert.deepEqual(errores, []);
        const movil = await abrirPagina({ movil: true });
        await movil.pagina.evaluate(() => conmutarVista('lounge_dj'));
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'sala_telefono.png') });
        assert.deepEqual(movil.errores, []);
    });

    test('semana por defecto, "todos" a las 08:30, estilos con estrella y el último estilo', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.evaluate(() => { conmutarVista('lounge_dj'); seleccionarModoSalaTrabajo('agenda'); });
        const semana = JSON.parse(await pagina.evaluate(() => localStorage.getItem('ridazer_calendario_7dias_v2')));
        for (let d = 0; d <= 6; d++) {
            assert.deepEqual(semana[d].map((s) => s.hora), ['08:30', '12:30', '18:30', '21:00']);
            assert.equal(semana[d][3].estiloId, d === 5 || d === 6 ? 'preset_club' : 'preset_bodega', 'día ' + d);
        }
        assert.equal(await pagina.locator('#grid-calendario-7dias-body .cal-dia-col').count(), 7);
        assert.equal(await pagina.locator('#grid-calendario-7dias-body .cal-slot-item').count(), 28);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'sala_calendario.png') });

        await pagina.selectOption('#cal-7d-dia-select', 'todos');
        await pagina.fill('#cal-7d-hora-input', '08:30');
        await pagina.selectOption('#cal-7d-estilo-select', 'preset_club');
        await pagina.click('text=+ PROGRAMAR EN CALENDARIO');
        const nueva = JSON.parse(await pagina.evaluate(() => localStorage.getItem('ridazer_calendario_7dias_v2')));
        for (let d = 0; d <= 6; d++) {
            assert.equal(nueva[d].length, 4);
            assert.equal(nueva[d][0].estiloId, 'preset_club');
        }

        // Guardar con un nombre que ya existe con estrella y otras mayúsculas actualiza ese estilo.
        await pagina.fill('#input-nombre-estilo-timeline', 'Mi Set');
        await pagina.click('text=💾 GUARDAR');
        await pagina.fill('#input-nombre-estilo-timeline', '⭐ mi set');
        await pagina.click('text=💾 GUARDAR');
        const estilos = await pagina.evaluate(() => estilosTimelineGuardados.map((e) => e.nombre));
        assert.equal(estilos.filter((n) => n.toLowerCase() === '⭐ mi set').length, 1);
        assert.equal(estilos[0], '⭐ mi set');

        // Borrar hasta que queda uno: el último se queda.
        for (let i = 0; i < 10; i++) {
            await pagina.evaluate(() => {
                const sel = elementoPorId('sel-estilos-timeline-guardados');
                sel.value = estilosTimelineGuardados[0].id;
                eliminarEstiloTimelineSeleccionado();
            });
        }
        assert.equal(await pagina.evaluate(() => estilosTimelineGuardados.length), 1);
        assert.equal(await pagina.textContent('#ridazer-toast'), '⚠️ Debe existir al menos un estilo en la biblioteca.');
        assert.deepEqual(errores, []);
    });

    test('el interruptor manda automix, el calendario sólo dispara con la sala encendida y la transición va de A a B', async () => {
        const hora = new Date(2026, 11, 14, 8, 29, 58);
        const { pagina, ordenes, errores } = await abrirPagina({ hora });
        await pagina.evaluate(() => { conmutarVista('lounge_dj'); conmutarCalendario7DiasTimeline(true); });
        // 08:30 con la sala apagada: nada. El reloj de la página corre 6 s de una vez
        // (el vigilante del calendario, cada 4 s, mira ya pasadas las 08:30).
        await pagina.clock.runFor(6000);
        assert.equal(await pagina.evaluate(() => ultimoDisparoCalendarioKey), '');
        await pagina.click('#btn-master-sala-power');
        assert.equal(await pagina.textContent('#lbl-master-sala-state'), 'SALA ACTIVA');
        const automix = deAccion(ordenes, 'conmutar_automix_lounge');
        assert.equal(automix.length, 1);
        assert.equal(automix[0].activo, true);
        await esperarQue(() => pagina.evaluate(() => ultimoDisparoCalendarioKey === '1_08:30'), 'el calendario de las 08:30', 10000);
        assert.match(await pagina.textContent('#ridazer-toast'), /Calendario 7 Días activó automáticamente: "☕ Mañana Café & Bossa Suave" \(08:30 hs\)|Lista cargada/);

        // La transición: de A (0) a B (100) en pasos de 35 ms, unos 4 s, B queda en vivo.
        // Una que el calendario o el automix hayan lanzado antes termina primero: si no,
        // la de la prueba no arranca y sólo se verían los pasos de aquélla.
        await esperarQue(() => pagina.evaluate(() => !transicionLoungeEnProgreso), 'ninguna transición en curso', 10000);
        await pagina.evaluate(() => {
            const xf = document.createElement('input');
            xf.type = 'range'; xf.id = 'lounge-crossfader-slider'; xf.min = 0; xf.max = 100;
            document.body.appendChild(xf);
            deckLiveActual = 0;
            // Dos pistas largas: la corta terminaría antes de mirar la telemetría.
            setTimelineTracks = bibliotecaPistas.filter((p) => p.titulo !== 'Milonga Corta').slice(0, 3);
            // Las posiciones en el orden en que la página las manda: por HTTP cada orden
            // es una petición propia y su aviso de red puede llegar desordenado.
            window.__posicionesCrossfader = [];
            const enviar = window.enviarComando;
            window.enviarComando = function (accion, datos) {
                if (accion === 'regular_crossfader_lounge') window.__posicionesCrossfader.push(datos.posicion);
                return enviar.apply(this, arguments);
            };
        });
        ordenes.length = 0;
        const t0 = Date.now();
        await pagina.evaluate(() => ejecutarTransicionLounge());
        await esperarQue(() => pagina.evaluate(() => !transicionLoungeEnProgreso), 'el fin de la transición', 10000);
        const dur = Date.now() - t0;
        assert.ok(dur > 3000 && dur < 7000, 'duró ' + dur + ' ms');
        // La primera orden es la posición de partida exacta, sin esperar al reloj; la
        // última, la de llegada; en medio sólo avanza.
        const enviadas = await pagina.evaluate(() => window.__posicionesCrossfader);
        assert.equal(enviadas[0], 0);
        assert.equal(enviadas[enviadas.length - 1], 1);
        assert.ok(enviadas.every((v, i) => i === 0 || v >= enviadas[i - 1]), JSON.stringify(enviadas));
        assert.ok(enviadas.length > 100, enviadas.length + ' pasos');
        // Todas salieron hacia el programa.
        const crossfader = () => deAccion(ordenes, 'regular_crossfader_lounge').map((o) => o.posicion);
        await esperarQue(() => crossfader().length >= enviadas.length, 'las peticiones del crossfader');
        const xf = crossfader();
        assert.deepEqual([...xf].sort((a, b) => a - b), [...enviadas].sort((a, b) => a - b));
        assert.ok(deAccion(ordenes, 'cargar_deck_b').length >= 1);
        assert.ok(deAccion(ordenes, 'transporte_deck_b').some((o) => o.accion_transporte === 'play' && !('accion' in o)));
        assert.deepEqual(await pagina.evaluate(() => [deckLiveActual, deckAPlaying]), [1, false]);
        const t = await esperarQue(async () => {
            const v = await prueba.programa.telemetria();
            return v.crossfader === 1 && v.deck_b_reproduciendo === true ? v : null;
        }, 'el crossfader del programa en B y la bandeja B sonando', 10000).catch(async (e) => {
            console.log(JSON.stringify(await prueba.programa.telemetria()), prueba.programa.salida.slice(-3000));
            throw e;
        });
        assert.equal(t.deck_b_cargado, true);
        assert.deepEqual(errores, []);
    });

    // Lo que tarda se mide en bench/bench_pagina.js.
    test('la selección variada sobre 20.000 pistas', async () => {
        const { pagina } = await abrirPagina();
        const r = await pagina.evaluate(() => {
            const guardada = bibliotecaPistas;
            bibliotecaPistas = [];
            for (let i = 0; i < 20000; i++) bibliotecaPistas.push({ titulo: 'T' + i, artista: 'Intérprete ' + (i % 1500), album: 'A' + (i % 3000) });
            regenerarSeleccionVariadaSala();
            const r = [setTimelineTracks.length, new Set(setTimelineTracks.map((p) => p.artista)).size];
            bibliotecaPistas = guardada;
            return r;
        });
        assert.deepEqual(r, [10, 10], 'diez pistas de diez intérpretes distintos');
    });
});

// Una emisora de prueba: un servidor web del bucle local que sirve un Ogg hecho
// con ffmpeg; "/lenta.ogg" tarda en contestar (una emisora que todavía no suena).
async function iniciarEmisoraLocal(ffmpeg, carpeta) {
    const ogg = path.join(carpeta, 'emisora.ogg');
    crearConFfmpeg(ffmpeg, ['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=60', '-ac', '2', '-c:a', 'libvorbis'], ogg);
    const datos = fs.readFileSync(ogg);
    const pedidos = [];
    // Cada pedido de la lenta queda en `lentas` ({ pedido: su índice en `pedidos`, estado })
    // como 'enviada' (la emisora contestó) o 'cortada' (quien la pidió cerró antes la conexión).
    const lentas = [];
    const servidor = require('http').createServer((req, res) => {
        const pedido = pedidos.push(req.url) - 1;
        const enviar = () => {
            if (res.destroyed) return;
            res.writeHead(200, { 'Content-Type': 'audio/ogg', 'Content-Length': datos.length, 'Access-Control-Allow-Origin': '*' });
            res.end(datos);
        };
        if (req.url.startsWith('/lenta')) {
            const reloj = setTimeout(() => { lentas.push({ pedido, estado: 'enviada' }); enviar(); }, 4000);
            res.on('close', () => { if (!res.headersSent) { clearTimeout(reloj); lentas.push({ pedido, estado: 'cortada' }); } });
        } else {
            enviar();
        }
    });
    await new Promise((ok) => servidor.listen(0, '127.0.0.1', ok));
    return { servidor, pedidos, lentas, base: 'http://127.0.0.1:' + servidor.address().port };
}

describe('la radio y el córtex', { skip: FALTA || false }, () => {
    let emisora;
    before(async () => { if (!FALTA) emisora = await iniciarEmisoraLocal(FFMPEG, prueba.programa.raiz); });
    after(() => { if (emisora) emisora.servidor.close(); });

    // La página con "/api/radios" contestado por la prueba: el catálogo de fábrica
    // con las emisoras 1 y 2 apuntando a la emisora local.
    async function abrirRadio(opciones = {}) {
        const p = await abrirPagina(Object.assign({ permitir: emisora.base }, opciones));
        await p.contexto.route((u) => u.href.startsWith(prueba.programa.url + 'api/radios'), async (ruta) => {
            const lista = await p.pagina.evaluate(() => JSON.parse(JSON.stringify(CATALOGO_RADIOS_SEMILLA)));
            lista[0].stream_url = emisora.base + '/lenta.ogg';
            lista[0].fallback_url = null;
            lista[1].stream_url = emisora.base + '/rapida.ogg';
            lista[2].stream_url = 'javascript:alert(1)';
            lista[3].nombre = '<img src=x onerror="window.__inyectado=1">Metro';
            return ruta.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(lista) });
        });
        await p.pagina.evaluate(() => conmutarVista('radios'));
        await esperarQue(() => p.pagina.evaluate(() => listaRadiosArgentina[1].stream_url.startsWith('http://127.0.0.1')), 'el catálogo de la prueba');
        return p;
    }

    test('catálogo, filtros, logos como texto y capturas', async () => {
        const { pagina, errores } = await abrirRadio();
        assert.equal(await pagina.locator('#radios-cards-container .radio-card').count(), 22);
        assert.equal(await pagina.textContent('#total-radios-badge'), '22');
        await pagina.click('#radio-filter-chips [data-valor="CABA"]');
        assert.equal(await pagina.locator('.radio-card').count(), 8);
        await pagina.click('#radio-filter-chips [data-valor="internacional"]');
        assert.equal(await pagina.locator('.radio-card').count(), 7);
        await pagina.click('#radio-filter-chips [data-valor="Folklore"]');
        assert.deepEqual(await textos(pagina, '.radio-card-titulo'), ['Nacional Folklórica']);
        await pagina.fill('#filtro-radio-busqueda', '');
        await pagina.evaluate(() => filtrarRadios());
        assert.equal(await pagina.locator('.radio-card').count(), 22);
        assert.equal(await pagina.textContent('#radio-card-21 .radio-logo-etiqueta'), 'MÉXICO');
        assert.equal(await pagina.textContent('#radio-card-16 .radio-logo-etiqueta'), 'ESPAÑA');
        assert.equal(await pagina.textContent('#radio-card-4 .radio-card-titulo'), '<img src=x onerror="window.__inyectado=1">Metro');
        assert.equal(await pagina.evaluate(() => window.__inyectado), undefined);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'radio_escritorio.png') });
        const movil = await abrirRadio({ movil: true });
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'radio_telefono.png') });
        assert.deepEqual(errores, []);
        assert.deepEqual(movil.errores, []);
    });

    test('sintonizar, cambiar antes de que suene, sólo http(s), y detener', async () => {
        const { pagina, ordenes, errores } = await abrirRadio();
        // Una dirección que no es http(s) no se sintoniza.
        await pagina.evaluate(() => sintonizarRadioPorId(3));
        assert.equal(await pagina.$('#ridazer-radio-player'), null);
        assert.equal(await pagina.textContent('#radio-meta-text-3'), 'Señal no disponible');

        // A (lenta) y enseguida B: de A no queda nada.
        const desde = emisora.pedidos.length;
        await pagina.evaluate(() => sintonizarRadioPorId(1));
        assert.ok(deAccion(ordenes, 'stop').length >= 1);
        await esperarQue(() => emisora.pedidos.includes('/lenta.ogg'), 'el pedido de la emisora A');
        await pagina.evaluate(() => sintonizarRadioPorId(2));
        await esperarQue(async () => (await pagina.textContent('#radio-meta-text-2')) === 'Emisión en directo (Al Aire)', 'la emisora B al aire', 15000);
        // Cada pedido de A termina: la página lo cortó o, si no, A contestó a los 4 s y
        // se le da a la página un segundo para que se le note.
        const deA = () => emisora.pedidos.map((u, i) => i).filter((i) => i >= desde && emisora.pedidos[i].startsWith('/lenta'));
        const fines = () => emisora.lentas.filter((l) => l.pedido >= desde);
        await esperarQue(() => deA().length > 0 && fines().length === deA().length, 'los pedidos de A cortados o contestados', 15000);
        if (fines().some((l) => l.estado === 'enviada')) await dormir(1000);
        assert.equal(await pagina.locator('audio').count(), 1);
        assert.match(await pagina.$eval('#ridazer-radio-player', (a) => a.src), /rapida\.ogg$/);
        assert.equal(await pagina.textContent('#radio-meta-text-1'), 'Listo para sintonizar');
        assert.ok(await pagina.$eval('#radio-card-2', (c) => c.classList.contains('sonando')));
        await pagina.screenshot({ path: path.join(CAPTURAS, 'radio_al_aire.png') });

        // Detener quita el audio de la radio y deja otros elementos de audio.
        await pagina.evaluate(() => { const a = document.createElement('audio'); a.id = 'vista-previa'; document.body.appendChild(a); });
        await pagina.click('#btn-master-detener-radio');
        assert.equal(await pagina.$('#ridazer-radio-player'), null);
        assert.ok(await pagina.$('#vista-previa'));
        assert.equal(await pagina.evaluate(() => radioActivaId), null);
        assert.deepEqual(errores, []);
    });

    test('un bloque de las 19:00 espera a la sala y luego agacha y sintoniza', async () => {
        const hora = new Date(2026, 11, 14, 18, 59, 58);
        const { pagina, ordenes, errores } = await abrirRadio({ hora });
        await pagina.evaluate(() => {
            abrirModalAgregarRadioTimeline();
            elementoPorId('sel-radio-timeline').value = '2';
            elementoPorId('sel-disparador-radio-timeline').value = 'reloj';
            conmutarModoDisparoRadio();
            elementoPorId('input-hora-radio-timeline').value = '19:00';
            confirmarAgregarRadioTimeline();
        });
        const pos = await pagina.evaluate(() => setTimelineTracks.length - 1);
        await esperarQue(async () => /Sala Desactivada/.test(await pagina.textContent('#ridazer-toast')), 'el aviso de la sala apagada', 10000);
        assert.equal(deAccion(ordenes, 'ducking_suave').length, 0);
        assert.equal(await pagina.evaluate((i) => setTimelineTracks[i].al_aire, pos), false);
        await pagina.evaluate(() => conmutarModoSalaComercial(true));
        await esperarQue(() => deAccion(ordenes, 'ducking_suave').length === 1, 'el ducking suave', 10000);
        const t0 = Date.now();
        await esperarQue(() => pagina.evaluate(() => radioActivaId !== null), 'la sintonía', 5000);
        assert.ok(Date.now() - t0 > 500, 'sintoniza un segundo después');
        assert.equal(await pagina.evaluate(() => String(radioActivaId)), '2');
        assert.deepEqual(errores, []);
    });

    test('al acabar un bloque de radio cuya emisora ya no suena, la pista que suena sigue igual', async () => {
        const hora = new Date(2026, 11, 14, 18, 0, 0);
        const { pagina, ordenes, errores } = await abrirRadio({ hora });
        // Un bloque "cola" de 5 minutos sin reenganche, al aire con la sala encendida.
        const pos = await pagina.evaluate(() => {
            modoSalaComercialActivo = true;
            abrirModalAgregarRadioTimeline();
            elementoPorId('sel-radio-timeline').value = '2';
            elementoPorId('sel-disparador-radio-timeline').value = 'cola';
            conmutarModoDisparoRadio();
            elementoPorId('sel-duracion-radio-timeline').value = '5';
            elementoPorId('chk-reenganche-radio-timeline').checked = false;
            confirmarAgregarRadioTimeline();
            const i = setTimelineTracks.length - 1;
            ejecutarEmisionRadioHibrida(i);
            return i;
        });
        await esperarQue(() => pagina.evaluate(() => String(radioActivaId) === '2'), 'la sintonía del bloque', 5000);
        // Quien escucha toca una pista de la biblioteca: la emisora se apaga y el programa toca.
        const id = await pagina.evaluate(() => {
            const i = bibliotecaPistas.findIndex((p) => p.titulo === 'Cerro Otto');
            seleccionarPista(i);
            return bibliotecaPistas[i].id;
        });
        assert.equal(await pagina.evaluate(() => radioActivaId), null);
        await esperarQue(async () => {
            const t = await prueba.programa.telemetria();
            return t.reproduciendo && t.pista_id === id;
        }, 'el programa toca Cerro Otto');
        await esperarQue(() => pagina.evaluate(() => reproduciendo === true), 'la página sabe que suena');
        // Lo que deja el fin del bloque, leído en el instante en que termina.
        await pagina.evaluate(() => {
            const finalizar = window.finalizarEmisionRadioHibrida;
            window.finalizarEmisionRadioHibrida = function () {
                const r = finalizar.apply(this, arguments);
                window.__trasFinBloque = {
                    reproduciendo, boton: document.getElementById('btn-hero-play').classList.contains('reproduciendo'),
                    titulo: document.getElementById('lbl-titulo').textContent, audios: document.querySelectorAll('audio').length
                };
                return r;
            };
        });
        const ordenesAntes = ordenes.length;
        await pagina.clock.fastForward(5 * 60000);
        await esperarQue(() => pagina.evaluate(() => !!window.__trasFinBloque), 'el fin del bloque');
        assert.deepEqual(await pagina.evaluate(() => window.__trasFinBloque),
            { reproduciendo: true, boton: true, titulo: 'Cerro Otto', audios: 0 });
        assert.deepEqual(await pagina.evaluate((i) => [setTimelineTracks[i].al_aire, setTimelineTracks[i].ejecutado], pos), [false, true]);
        assert.deepEqual(ordenes.slice(ordenesAntes).filter((o) => o && (o.stop || o.pause)), []);
        assert.equal((await prueba.programa.telemetria()).pista_id, id);
        await prueba.programa.callar();
        assert.deepEqual(errores, []);
    });

    test('el texto del córtex y el chip circadiano', async () => {
        const { contexto, pagina, errores } = await abrirPagina();
        await contexto.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: prueba.programa.url.replace(/\/$/, '') });
        await pagina.evaluate(() => conmutarVista('radios'));
        await pagina.click('#cortex-ia-prompt-box button');
        await esperarQue(async () => (await pagina.textContent('#btn-copiar-prompt-texto')) === '¡Copiado al Portapapeles!', 'la etiqueta de copiado');
        const texto = await pagina.evaluate(() => navigator.clipboard.readText());
        const lineas = texto.split('\n');
        assert.equal(lineas.length, 16);
        assert.equal(lineas[0], 'Eres el Asistente Córtex de Do Zevovav (Reproductor Audiófilo Soberano).');
        const ayuda = require('child_process').spawnSync(BINARIO, ['--llm-spec'], { encoding: 'utf8', env: prueba.programa.entorno() }).stdout;
        const primero = /Artistas en biblioteca: ([^,\n]+)/.exec(ayuda)[1];
        assert.equal(lineas[12], '- PROGRAMAR MARTES 21:30 MUSICA ARTISTA "' + primero + '"');
        assert.equal(lineas[15], 'Nota: Do Zevovav incluye motor de resolución fonética difusa (Jaro-Winkler >= 0.78), por lo que tolerará errores de tipeo.');
        await esperarQue(async () => (await pagina.textContent('#btn-copiar-prompt-texto')) === 'Copiar Prompt para mi IA', 'la etiqueta de vuelta', 5000);

        // El chip: lo que dice la ruta, en verde; sin servidor conserva sus textos.
        await esperarQue(() => pagina.evaluate(() => fetch('/api/circadiano').then((r) => r.json()).then((m) =>
            elementoPorId('txt-circadiano-cuadrante').textContent === m.cuadrante_nombre.split('(')[0].trim().toUpperCase())), 'el cuadrante del chip', 15000);
        assert.equal(await pagina.textContent('#txt-circadiano-entropia'), 'H: 2.10 BITS');
        assert.equal(await pagina.$eval('#txt-circadiano-entropia', (e) => getComputedStyle(e).color), 'rgb(74, 222, 128)');
        await contexto.route((u) => u.href.includes('/api/circadiano'), (ruta) => ruta.abort());
        await pagina.evaluate(() => actualizarMetricasCircadianas());
        assert.equal(await pagina.textContent('#txt-circadiano-entropia'), 'H: 2.10 BITS');
        assert.deepEqual(errores, []);
    });
});
