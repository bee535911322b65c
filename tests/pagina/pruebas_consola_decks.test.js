// La consola de platos del lounge en Chromium contra el programa de verdad: las
// insignias Camelot y el orden armónico, la línea de tiempo (soltar, mover,
// vaciar, recargar), los controles de las tiras de canal y del rack (cada orden
// se ve en la telemetría del programa o en "/api/comando") y el dock de
// preescucha. Los títulos con marcado entran como texto. Informa cuánto tardan
// el dibujo y el orden de un set de 200 bloques. Nada sale de la máquina.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma } = require('./programa_real');

const { dormir } = comun;
const PLAZO_MS = 30000;

// Cuatro pistas más (once en total, para que el set se llene con diez); una con
// marcado en el título y el intérprete.
const TITULO_MARCADO = '<img src=x onerror="window.__inyectado=1">';
const ARTISTA_MARCADO = 'Dúo <b>Negrita</b>';
const EXTRAS = [
    { artista: 'Dúo Sur', album: 'Brisas', archivo: 'd1.flac', titulo: 'Brisa Uno', numero: 1, segundos: 30 },
    { artista: 'Dúo Sur', album: 'Brisas', archivo: 'd2.flac', titulo: 'Brisa Dos', numero: 2, segundos: 30 },
    { artista: 'Quinteto Norte', album: 'Cumbres', archivo: 'q1.flac', titulo: 'Cumbre', numero: 1, segundos: 30 },
    { artista: ARTISTA_MARCADO, album: 'Marcas', archivo: 'm1.flac', titulo: TITULO_MARCADO, numero: 1, segundos: 30 }
];

const prueba = prepararPruebaPrograma({ preparar: (programa, ffmpeg) => programa.crearBiblioteca(ffmpeg, EXTRAS) });
const { falta: FALTA, capturas: CAPTURAS } = prueba;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// La página del programa con sus órdenes y, en `cue`, las peticiones de preescucha.
async function abrirPagina({ movil = false } = {}) {
    const cue = [];
    const abierta = await prueba.abrirPagina({
        movil, ignorar: /Failed to load resource|ERR_FAILED|Acceso a micrófono no disponible/,
        antes: (contexto) => contexto.route((u) => u.href.startsWith(prueba.programa.url + 'api/cue'), (ruta) => {
            cue.push(new URL(ruta.request().url()));
            return ruta.continue();
        })
    });
    await esperarQue(() => abierta.pagina.evaluate(() => bibliotecaPistas.length === 11), 'las once pistas en la página');
    return { ...abierta, cue };
}

const deAccion = (ordenes, accion) => ordenes.filter((o) => o && o[accion] === true);
// La última orden de `accion` que cumple `condicion`, cuando llega (las peticiones se anotan al rato).
const ordenQue = (ordenes, accion, condicion) =>
    esperarQue(() => deAccion(ordenes, accion).filter(condicion).pop(), 'la orden ' + accion, 5000);
const indiceDe = (pagina, titulo) => pagina.evaluate((t) => bibliotecaPistas.findIndex((p) => p.titulo === t), titulo);

async function telemetriaHasta(condicion, descripcion, plazo = 15000) {
    const programa = prueba.programa;
    return esperarQue(async () => {
        const t = await programa.telemetria();
        return condicion(t) ? t : null;
    }, descripcion, plazo).catch(async (e) => {
        console.log(JSON.stringify(await programa.telemetria()), programa.salida.slice(-3000));
        throw e;
    });
}

// Suelta un dato de arrastre (`texto`) sobre `selector`, a la fracción `fx` de su ancho.
function soltar(pagina, selector, texto, fx = 0.5) {
    return pagina.evaluate(({ selector, texto, fx }) => {
        const el = document.querySelector(selector);
        const r = el.getBoundingClientRect();
        const dt = new DataTransfer();
        dt.setData('text/plain', texto);
        el.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt,
            clientX: r.left + r.width * fx, clientY: r.top + r.height / 2 }));
    }, { selector, texto, fx });
}

const toast = (pagina) => pagina.textContent('#ridazer-toast');
const titulosSet = (pagina) => pagina.evaluate(() => setTimelineTracks.map((p) => p.titulo));

describe('la consola de platos del lounge', { skip: FALTA || false }, () => {
    test('insignias Camelot, orden armónico, soltar y mover bloques, vaciar y recargar', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.evaluate(() => conmutarVista('lounge_dj'));
        // Al abrir, el set se llena con las diez pistas que siguen a la activa.
        assert.equal(await pagina.locator('#lounge-timeline-strip .tl-bloque').count(), 10);
        assert.equal(await pagina.textContent('#timeline-info-line'), 'TIEMPO ESTIMADO: 0h 40m • 10 TEMAS SELECCIONADOS');

        // Las claves van en los objetos de la página (la biblioteca no las tiene).
        const insignias = [['8A', '9A', '🚀 +1 BOOST'], ['8A', '8B', '🔄 RELATIVO'], ['12A', '1A', '🚀 +1 BOOST'],
            ['8A', '3B', '⚠️ DISONANCIA'], ['8A', '7A', '🌊 -1 CALM'], ['8A', '10A', '⚡ +2 POWER'], ['8A', '', '⚡ AUTO']];
        for (const [a, b, esperada] of insignias) {
            const r = await pagina.evaluate(([a, b]) => {
                const [p, q] = bibliotecaPistas;
                p.tonalidad = a; q.tonalidad = b;
                setTimelineTracks = [p, q];
                renderizarTimelineSet();
                return [document.querySelector('#lounge-timeline-strip .tl-puente .harmonic-badge').textContent,
                    document.getElementById('hero-next-harmonic-badge').textContent];
            }, [a, b]);
            assert.deepEqual(r, [esperada, b === '' ? '🚀 +1 BOOST' : esperada], a + ' → ' + b);
        }

        // Orden armónico: [8A, 3B, 9A, 8A] → 8A, 8A, 9A, 3B.
        const claves = await pagina.evaluate(() => {
            const l = bibliotecaPistas.slice(0, 4);
            ['8A', '3B', '9A', '8A'].forEach((k, i) => { l[i].tonalidad = k; l[i].bpm = 120; });
            setTimelineTracks = l.slice();
            ordenarTimelineArmonicamente();
            return [setTimelineTracks.map((p) => p.tonalidad), setTimelineTracks[0] === l[0], setTimelineTracks[1] === l[3]];
        });
        assert.deepEqual(claves, [['8A', '8A', '9A', '3B'], true, true]);
        assert.equal(await toast(pagina), '◆ Smart Automix Camelot: 2/3 transiciones armónicas perfectas');
        await pagina.evaluate(() => { setTimelineTracks = bibliotecaPistas.slice(0, 2); ordenarTimelineArmonicamente(); });
        assert.equal(await toast(pagina), 'Agrega al menos 3 pistas a la Timeline para optimizar la armonía Camelot.');

        // Una pista de la biblioteca soltada en la mitad derecha del bloque 3 queda en el 4.
        await pagina.evaluate(() => { setTimelineTracks = bibliotecaPistas.slice(0, 6); renderizarTimelineSet(); });
        const nueva = await indiceDe(pagina, 'Cumbre');
        await soltar(pagina, '#lounge-timeline-strip .tl-bloque[data-pos="3"]', String(nueva), 0.9);
        let set = await titulosSet(pagina);
        assert.equal(set.length, 7);
        assert.equal(set[4], 'Cumbre');
        assert.equal(await toast(pagina), '🧲 Canción acoplada en posición #5: "Cumbre"');
        // En la mitad izquierda, antes; en un puente, tras su bloque izquierdo.
        await soltar(pagina, '#lounge-timeline-strip .tl-bloque[data-pos="2"]', String(nueva), 0.1);
        assert.equal((await titulosSet(pagina))[2], 'Cumbre');
        await soltar(pagina, '#lounge-timeline-strip .tl-puente[data-pos="0"]', String(nueva));
        assert.equal((await titulosSet(pagina))[1], 'Cumbre');
        // Un bloque arrastrado: su destino corregido por la extracción; al fondo, al final.
        await pagina.evaluate(() => { setTimelineTracks = bibliotecaPistas.slice(0, 5); renderizarTimelineSet(); });
        const antes = await titulosSet(pagina);
        await soltar(pagina, '#lounge-timeline-strip .tl-bloque[data-pos="3"]', 'timeline_block:0', 0.9);
        set = await titulosSet(pagina);
        assert.deepEqual(set, [antes[1], antes[2], antes[3], antes[0], antes[4]]);
        assert.equal(await toast(pagina), '🧲 Bloque acoplado en posición #4: "' + antes[0] + '"');
        await soltar(pagina, '#lounge-timeline-strip .tl-zona-soltar', 'timeline_block:1');
        assert.deepEqual(await titulosSet(pagina), [antes[1], antes[3], antes[0], antes[4], antes[2]]);
        assert.equal(await toast(pagina), '🧲 Bloque movido al final (#5): "' + antes[2] + '"');
        // Botones del bloque: ◀ no existe en el primero; ▶ y ✕.
        assert.equal(await pagina.locator('#lounge-timeline-strip .tl-bloque[data-pos="0"] >> text=◀').count(), 0);
        await pagina.click('#lounge-timeline-strip .tl-bloque[data-pos="0"] >> text=▶');
        assert.deepEqual((await titulosSet(pagina)).slice(0, 2), [antes[3], antes[1]]);
        await pagina.click('#lounge-timeline-strip .tl-bloque[data-pos="4"] >> text=✕');
        assert.equal((await titulosSet(pagina)).length, 4);

        // Marcado en títulos e intérpretes: se ve como texto en el set, la franja y la matriz.
        const marcado = await indiceDe(pagina, TITULO_MARCADO);
        await pagina.evaluate((i) => { agregarPistaATimeline(i); cargarPistaEnDeck(i, 'A'); soltarEnSlotSession(0, 0, i); }, marcado);
        assert.equal(await toast(pagina), 'Clip asignado a Escena 1 • Canal 1: "' + TITULO_MARCADO + '"');
        assert.equal(await pagina.textContent('#hero-live-title'), TITULO_MARCADO);
        assert.equal(await pagina.textContent('#hero-live-artist'), ARTISTA_MARCADO);
        assert.equal(await pagina.textContent('#deck-a-title'), TITULO_MARCADO);
        assert.equal(await pagina.locator('#lounge-timeline-strip .tl-titulo', { hasText: TITULO_MARCADO }).count(), 2);
        assert.equal(await pagina.locator(['#lounge-timeline-strip', '#hero-now-playing-strip', '#session-matrix-grid', '.deck-strips']
            .map((s) => s + ' img, ' + s + ' b').join(', ')).count(), 0);
        assert.equal(await pagina.evaluate(() => window.__inyectado), undefined);

        // Vaciar: queda vacío al redibujar; recargar lo llena con diez.
        await pagina.click('text=🧹 LIMPIAR');
        assert.equal(await toast(pagina), '🧹 Línea de tiempo vaciada. Arrastra temas del Media Bin para armar tu lista desde cero.');
        await pagina.evaluate(() => renderizarTimelineSet());
        assert.equal(await pagina.evaluate(() => setTimelineTracks.length), 0);
        assert.equal(await pagina.textContent('#timeline-info-line'), 'TIEMPO ESTIMADO: 0h 0m • 0 TEMAS SELECCIONADOS');
        assert.equal(await pagina.locator('#lounge-timeline-strip .tl-zona-soltar').textContent(), 'SOLTAR CANCIÓN AQUÍ');
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card', { timeout: PLAZO_MS });
        await esperarQue(() => pagina.evaluate(() => bibliotecaPistas.length === 11), 'la biblioteca tras recargar');
        await pagina.evaluate(() => conmutarVista('lounge_dj'));
        assert.equal(await pagina.evaluate(() => setTimelineTracks.length), 10);

        // 200 bloques: el dibujo y el orden, en milisegundos (mediana de cinco).
        const tiempos = await pagina.evaluate(() => {
            const claves = ['8A', '3B', '9A', '12A', '1A', '5B', '7A', '10B'];
            const base = bibliotecaPistas;
            const set = [];
            for (let i = 0; i < 200; i++) {
                const p = Object.assign({}, base[i % base.length], { id: 1000 + i, tonalidad: claves[i % 8], bpm: 100 + (i * 7) % 40 });
                set.push(p);
            }
            const mediana = (f) => {
                const l = [];
                for (let k = 0; k < 5; k++) { setTimelineTracks = set.slice(); const t0 = performance.now(); f(); l.push(performance.now() - t0); }
                return l.sort((a, b) => a - b)[2];
            };
            return { dibujo: mediana(renderizarTimelineSet), orden: mediana(ordenarTimelineArmonicamente),
                bloques: document.querySelectorAll('#lounge-timeline-strip .tl-bloque').length };
        });
        console.log('🎛️ [Consola de platos] set de 200 bloques: renderizarTimelineSet ' + tiempos.dibujo.toFixed(2) +
            ' ms, ordenarTimelineArmonicamente ' + tiempos.orden.toFixed(2) + ' ms (mediana de 5; objetivo < 16 ms)');
        assert.equal(tiempos.bloques, 200);
        assert.deepEqual(errores, []);
    });

    test('matriz por defecto, escenas y elección del siguiente en la sala', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        await pagina.evaluate(() => conmutarVista('lounge_dj'));
        // Con la sala apagada, elegir un bloque sólo avisa.
        const antes = await titulosSet(pagina);
        await pagina.evaluate(() => seleccionarPistaEnLounge(4));
        assert.match(await toast(pagina), /^⚪ Sala Desactivada • Enciende /);
        assert.deepEqual(await titulosSet(pagina), antes);
        // Encendida (sólo la marca, sin música): un bloque posterior pasa a ser el siguiente.
        await pagina.evaluate(() => { modoSalaComercialActivo = true; });
        await pagina.click('#lounge-timeline-strip .tl-bloque[data-pos="4"] .tl-titulo');
        const despues = await titulosSet(pagina);
        assert.deepEqual(despues, [antes[0], antes[4], antes[1], antes[2], antes[3], ...antes.slice(5)]);
        assert.equal(await toast(pagina), 'Pista "' + antes[4] + '" fijada como SIGUIENTE en DECK B');
        assert.equal(await pagina.textContent('#hero-next-title'), antes[4]);

        // La matriz por defecto: doce clips de pista (la primera fila de tres intérpretes
        // distintos) y la columna híbrida aviso, radio, aviso, aviso.
        const matriz = await pagina.evaluate(() => {
            sessionClipsMatrix = [[null, null, null, null], [null, null, null, null], [null, null, null, null], [null, null, null, null]];
            pistaActivaIdx = 0;
            renderizarSessionMatrix();
            return {
                pistas: sessionClipsMatrix.flatMap((f) => f.slice(0, 3)).filter((c) => c && c.tipo === 'track' && c.pista).length,
                fila0: sessionClipsMatrix[0].slice(0, 3).map((c) => c.pista.artista),
                hibridos: sessionClipsMatrix.map((f) => f[3].tipo + ':' + (f[3].aviso || f[3].id_radio)),
                cabeceras: [...document.querySelectorAll('#session-matrix-grid .col-nombre')].map((e) => e.textContent)
            };
        });
        assert.equal(matriz.pistas, 12);
        assert.equal(new Set(matriz.fila0).size, 3, matriz.fila0.join(', '));
        assert.deepEqual(matriz.hibridos, ['aviso:bienvenida', 'radio:3', 'aviso:evento', 'aviso:cierre']);
        assert.deepEqual(matriz.cabeceras, ['CANAL 1 • WARM-UP', 'CANAL 2 • GROOVE SALA', 'CANAL 3 • HIGH-ENERGY',
            'CANAL 4 • HÍBRIDO', 'MASTER ESCENAS']);
        // Una escena: su ambiente, sus tres clips al frente del set y el primero al plato A.
        const fila1 = await pagina.evaluate(() => sessionClipsMatrix[1].slice(0, 3).map((c) => c.pista.titulo));
        await pagina.evaluate(() => seleccionarModoSalaTrabajo('dj'));
        await pagina.click('#session-matrix-grid .session-scene-launch[data-escena="1"]');
        assert.deepEqual((await titulosSet(pagina)).slice(0, 3), fila1);
        assert.equal(await pagina.textContent('#deck-a-title'), fila1[0]);
        await esperarQue(() => deAccion(ordenes, 'track').length > 0, 'la pista de la escena');
        assert.ok(ordenes.some((o) => o && o.conmutar_ambiente_lounge === true && o.modo === 1));
        assert.deepEqual(errores, []);
    });

    test('tiras de canal, rack, matriz y preescucha contra el programa', async () => {
        const { pagina, errores, ordenes, cue } = await abrirPagina();
        // Sala encendida, sin mezcla automática (que cruzaría solo al final de la pista).
        await pagina.evaluate(() => {
            conmutarVista('lounge_dj'); conmutarModoSalaComercial(true); conmutarAutomixLounge(); seleccionarModoSalaTrabajo('dj');
        });
        assert.equal(await pagina.evaluate(() => automixLoungeActivo), false);
        // Los platos sin pista: sus valores de partida.
        await pagina.evaluate(() => { actualizarVisualDeck(0, -1); actualizarVisualDeck(1, -1); });
        assert.deepEqual(await pagina.evaluate(() => ['a', 'b'].map((l) => ['title', 'bpm', 'key', 'time-remain']
            .map((k) => document.getElementById('deck-' + l + '-' + k).textContent))), [
            ['Pista de Sala', '120.00 BPM', '8A (Dm)', '-03:45'], ['Pista de Sala', '122.00 BPM', '9A (Am)', '-03:45']]);

        // La matriz: cabeceras, cuatro escenas de cinco celdas y la insignia de seguimiento.
        assert.equal(await pagina.locator('#session-matrix-grid .session-col-header').count(), 5);
        assert.equal(await pagina.locator('#session-matrix-grid .session-slot').count(), 16);
        assert.deepEqual(await pagina.$$eval('#session-matrix-grid .escena-nombre', (l) => l.map((e) => e.textContent)),
            ['▶ ESCENA 1 • RECEPCIÓN', '▶ ESCENA 2 • LOUNGE BAR', '▶ ESCENA 3 • CLÍMAX CLUB', '▶ ESCENA 4 • DEGUSTACIÓN']);
        assert.equal(await pagina.locator('#session-matrix-grid .session-slot .slot-titulo', { hasText: 'Vacío' }).count(), 0);
        await pagina.selectOption('#sel-session-follow-mode', 'camelot_smart');
        assert.equal(await pagina.textContent('#session-follow-status'), 'FOLLOW ACTION: SMART CAMELOT');

        // Voz A: la pista de 48 kHz cargada en el plato A suena; LOOP 4B la encierra en 2 s y EXIT la suelta.
        const lago = await indiceDe(pagina, 'Lago Gutiérrez');
        await pagina.evaluate((i) => cargarPistaEnDeck(i, 'A'), lago);
        const t0 = (await telemetriaHasta((t) => t.reproduciendo && t.tiempo >= 1.0, 'la voz A sonando')).tiempo;
        await pagina.click('#deck-strip-a >> text=LOOP 4B');
        const muestras = [];
        const fin = Date.now() + 5000;
        while (Date.now() < fin) { muestras.push((await prueba.programa.telemetria()).tiempo); await dormir(100); }
        assert.deepEqual(await ordenQue(ordenes, 'ejecutar_loop_deck', (o) => o.accion_loop === 'in'),
            { ejecutar_loop_deck: true, deck: 0, accion_loop: 'in' });
        assert.ok(Math.max(...muestras) - Math.min(...muestras) <= 2.3, 'dentro de 2 s: ' + muestras.join(' '));
        assert.ok(Math.max(...muestras) < t0 + 3.5, 'no sigue de largo: ' + t0 + ' / ' + muestras.join(' '));
        await pagina.click('#deck-strip-a >> text=EXIT');
        assert.deepEqual(await ordenQue(ordenes, 'ejecutar_loop_deck', (o) => o.accion_loop === 'reloop'),
            { ejecutar_loop_deck: true, deck: 0, accion_loop: 'reloop' });
        const tope = Math.max(...muestras);
        await telemetriaHasta((t) => t.tiempo > tope + 1.5, 'la voz A sigue tras EXIT', 8000);

        // Filtro: −25 es un paso bajo al 50 % y manda corte −0.5; doble clic vuelve a BYPASS.
        await pagina.$eval('#filter-a', (s) => { s.value = '-25'; s.dispatchEvent(new Event('input')); });
        assert.equal(await pagina.textContent('#filter-val-a'), 'LPF 50%');
        assert.deepEqual(await ordenQue(ordenes, 'ajustar_filter_fx_lounge', (o) => o.deck === 0),
            { ajustar_filter_fx_lounge: true, deck: 0, corte: -0.5 });
        await pagina.$eval('#filter-b', (s) => { s.value = '40'; s.dispatchEvent(new Event('input')); });
        assert.equal(await pagina.textContent('#filter-val-b'), 'HPF 80%');
        await pagina.dblclick('#filter-a');
        assert.equal(await pagina.textContent('#filter-val-a'), 'BYPASS');

        // Voz B: el botón "B" de una celda carga la pista; el programa la tiene y la toca.
        const tango = await indiceDe(pagina, 'Tango Largo');
        await soltar(pagina, '#session-matrix-grid .session-slot[data-fila="1"][data-columna="2"]', String(tango));
        assert.equal(await toast(pagina), 'Clip asignado a Escena 2 • Canal 3: "Tango Largo"');
        await pagina.click('#session-matrix-grid .session-slot[data-fila="1"][data-columna="2"] [data-accion-mx="deck_b"]');
        const t = await telemetriaHasta((v) => v.deck_b_cargado === true && v.deck_b_reproduciendo === true, 'la voz B cargada y sonando');
        assert.equal(t.modo_doble_bandeja, true);
        const cargaB = deAccion(ordenes, 'cargar_deck_b').pop();
        assert.equal(cargaB.indice, tango);
        assert.ok(deAccion(ordenes, 'transporte_deck_b').some((o) => o.accion_transporte === 'play' && !('accion' in o)));
        assert.equal(await pagina.textContent('#deck-b-title'), 'Tango Largo');
        assert.equal(await pagina.evaluate(() => setTimelineTracks[1].titulo), 'Tango Largo');

        // Crossfader: la etiqueta y el valor del programa.
        await pagina.$eval('#lounge-crossfader-slider', (s) => { s.value = '70'; s.dispatchEvent(new Event('input')); });
        assert.equal(await pagina.textContent('#lbl-crossfade-pct'), '30% A / 70% B');
        await telemetriaHasta((v) => v.crossfader === 0.7, 'el crossfader del programa en 0.7');

        // Play de la voz B: pausa (la sub-acción en "accion_transporte").
        await pagina.click('#btn-play-deck-b');
        assert.deepEqual(await ordenQue(ordenes, 'transporte_deck_b', (o) => o.accion_transporte === 'pause'),
            { transporte_deck_b: true, accion_transporte: 'pause' });
        await telemetriaHasta((v) => v.deck_b_reproduciendo === false, 'la voz B en pausa');

        // Preescucha desde un bloque: el dock, el volumen, el ruteo, la búsqueda sin duración y el stop.
        await pagina.evaluate(() => renderizarTimelineSet());
        await pagina.click('#lounge-timeline-strip .tl-bloque[data-pos="0"] .btn-cue-pfl');
        const play = cue.find((u) => u.searchParams.get('accion') === 'play');
        assert.ok(play, 'la petición de preescucha');
        const idLago = await pagina.evaluate((i) => idDePista(bibliotecaPistas[i]), lago);
        assert.equal(Number(play.searchParams.get('pista_id')), idLago);
        assert.ok(await pagina.isVisible('#dock-cue-pfl'));
        assert.equal(await pagina.textContent('#cue-dock-track-name'), 'Andes Trío - Lago Gutiérrez');
        await telemetriaHasta((v) => v.cue_activo === true && v.cue_pista_id === idLago, 'la preescucha en el programa');
        await pagina.selectOption('#cue-route-select', '2');
        await telemetriaHasta((v) => v.modo_ruteo_cue === 2, 'el ruteo de la preescucha en el programa');
        await pagina.$eval('#cue-vol-slider', (s) => { s.value = '0.5'; s.dispatchEvent(new Event('input')); });
        assert.equal(await pagina.textContent('#cue-vol-lbl'), '50%');
        await esperarQue(() => cue.filter((u) => u.pathname === '/api/cue_config').length === 2, 'las dos configuraciones');
        assert.deepEqual(cue.filter((u) => u.pathname === '/api/cue_config').map((u) => u.search),
            ['?modo=2&vol=1&mix=0.5', '?modo=2&vol=0.5&mix=0.5']);
        await dormir(1200);
        assert.equal(await pagina.inputValue('#cue-route-select'), '2');
        assert.deepEqual(await pagina.$$eval('#cue-route-select option', (l) => l.map((o) => o.value + ' ' + o.textContent)), [
            '1 Auriculares Independientes (Salida Secundaria / Split)', '0 Split DJ Cable (L: Sala Mono / R: Auriculares)',
            '2 Monitoreo Cue Mix (Mezcla en Salida Actual)']);
        await pagina.locator('#hero-now-playing-strip').evaluate((e) => e.scrollIntoView());
        await pagina.screenshot({ path: path.join(CAPTURAS, 'consola_decks_escritorio.png') });
        await pagina.locator('#lounge-timeline-strip').evaluate((e) => e.scrollIntoView());
        await pagina.screenshot({ path: path.join(CAPTURAS, 'consola_decks_escritorio_set.png') });
        await pagina.click('#dock-cue-pfl >> text=■ STOP');
        assert.ok(cue.some((u) => u.searchParams.get('accion') === 'stop'));
        await telemetriaHasta((v) => v.cue_activo === false, 'la preescucha parada');
        await esperarQue(async () => !(await pagina.isVisible('#dock-cue-pfl')), 'el dock cerrado');
        // Sin duración conocida, el 50 % de la barra son 105 s (de 210).
        await pagina.evaluate(() => {
            estadoCuePfl.duracion = 0;
            const s = document.getElementById('cue-seek-slider');
            s.value = '50';
            s.dispatchEvent(new Event('change'));
        });
        await esperarQue(() => cue.some((u) => u.searchParams.get('accion') === 'seek'), 'la búsqueda');
        assert.equal(cue.find((u) => u.searchParams.get('accion') === 'seek').searchParams.get('seek'), '105.00');
        assert.deepEqual(errores, []);

        const movil = await abrirPagina({ movil: true });
        await movil.pagina.evaluate(() => { conmutarVista('lounge_dj'); conmutarModoSalaComercial(true); seleccionarModoSalaTrabajo('dj'); });
        await movil.pagina.evaluate(() => mostrarDockCuePfl(-1, '/musica/Un Tema.flac'));
        assert.equal(await movil.pagina.textContent('#cue-dock-track-name'), 'Un Tema');
        // El teléfono: la franja con el dock, las tiras y la línea de tiempo.
        await movil.pagina.locator('#hero-now-playing-strip').evaluate((e) => e.scrollIntoView());
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'consola_decks_telefono.png') });
        await movil.pagina.locator('.deck-strips').evaluate((e) => e.scrollIntoView());
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'consola_decks_telefono_tiras.png') });
        await movil.pagina.locator('#lounge-timeline-strip').evaluate((e) => e.scrollIntoView());
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'consola_decks_telefono_set.png') });
        await movil.pagina.evaluate(() => detenerCuePfl());
        assert.deepEqual(movil.errores, []);
    });
});
