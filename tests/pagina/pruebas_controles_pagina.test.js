// Los controles de la página en Chromium contra el programa de verdad: lo que
// hace cada arreglo visto como lo ve el usuario (los chips con su color, la pausa
// del plato A, la preescucha del cajón, «Verificar DAC», la tira del ecualizador
// del dock, la insignia de locución, los controles de la sala) y un recorrido que
// pulsa una vez cada control visible de cada vista (botones, selectores,
// interruptores, deslizadores) con las preguntas contestadas «no»: ningún error
// de guion y ninguna llamada a una función que no existe. Nada sale de la máquina.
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

const PLAZO_MS = 30000;
const prueba = prepararPruebaPrograma();
const { falta: FALTA, capturas: CAPTURAS } = prueba;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);
const { abrirPaginaVigilada } = require('./pruebas_controles_apoyo');
const abrirPagina = (opciones) => abrirPaginaVigilada(prueba, opciones);
const nombresMuertos = (pagina) => pagina.evaluate(() => window.__nombresMuertos);

async function telemetriaHasta(condicion, descripcion, plazo = 15000) {
    return esperarQue(async () => {
        const t = await prueba.programa.telemetria();
        return condicion(t) ? t : null;
    }, descripcion, plazo).catch(async (e) => {
        console.log(JSON.stringify(await prueba.programa.telemetria()), prueba.programa.salida.slice(-3000));
        throw e;
    });
}

const conClave = (ordenes, clave) => ordenes.filter((o) => o && o[clave] === true);
const ordenQue = (ordenes, clave, condicion = () => true) =>
    esperarQue(() => conClave(ordenes, clave).filter(condicion).pop(), 'la orden ' + clave, 5000);
// La página conmuta play/pausa según lo que cree que suena: tras ver el cambio en el
// programa se espera a que un sondeo posterior se lo diga también a la página (uno
// que el servidor contestó justo antes de que el motor aplicara la orden aún traía
// el estado anterior).
async function paginaSabe(pagina, suena) {
    await comun.dormir(600);
    await esperarQue(() => pagina.evaluate((s) => reproduciendo === s, suena), 'la página sabe si suena');
}
const indiceDe = (pagina, titulo) => pagina.evaluate((t) => bibliotecaPistas.findIndex((p) => p.titulo === t), titulo);

// El color calculado de un elemento y el que da `colorCss` en la misma página.
function colores(pagina, selector, colorCss) {
    return pagina.evaluate(({ selector, colorCss }) => {
        const el = document.querySelector(selector);
        const prueba = document.createElement('span');
        prueba.style.color = colorCss;
        document.body.appendChild(prueba);
        const esperado = getComputedStyle(prueba).color;
        prueba.remove();
        return { propio: el.style.color, calculado: getComputedStyle(el).color, esperado };
    }, { selector, colorCss });
}

describe('los controles de la página', { skip: FALTA || false }, () => {
    test('los chips recuperan su color: la clave Camelot, el micrófono de megafonía y la entropía', async () => {
        const { pagina, errores } = await abrirPagina();
        const el = await pagina.evaluate(() => escribirTexto('lbl-titulo', 'x') === document.getElementById('lbl-titulo'));
        assert.equal(el, true, 'escribirTexto devuelve el elemento escrito');

        await pagina.click('#tab-btn-lounge');
        const clave = await pagina.textContent('#hero-live-key-chip');
        const c = await colores(pagina, '#hero-live-key-chip', await pagina.evaluate((k) => obtenerColorCamelot(k), clave));
        assert.notEqual(c.propio, '', 'el chip de la clave lleva su color');
        assert.equal(c.calculado, c.esperado);

        await pagina.click('#tab-btn-pa');
        const boton = pagina.locator('#pa-btn-ptt');
        await boton.hover();
        await pagina.mouse.down();
        await esperarQue(() => pagina.$eval('#pa-mic-state-label', (e) => e.classList.contains('activo')), 'el chip en el aire');
        assert.equal(await pagina.textContent('#pa-mic-state-label'), 'EN EL AIRE (-20 dB)');
        assert.equal((await colores(pagina, '#pa-mic-state-label', '#FFE4EA')).calculado, 'rgb(255, 228, 234)');
        await pagina.mouse.up();
        await esperarQue(async () => !(await pagina.$eval('#pa-mic-state-label', (e) => e.classList.contains('activo'))), 'el chip listo');
        assert.equal((await colores(pagina, '#pa-mic-state-label', '#10B981')).calculado, 'rgb(16, 185, 129)');

        await esperarQue(async () => /^H: \d/.test(await pagina.textContent('#txt-circadiano-entropia')), 'la entropía del córtex');
        const bits = parseFloat((await pagina.textContent('#txt-circadiano-entropia')).slice(3));
        const e = await colores(pagina, '#txt-circadiano-entropia', await pagina.evaluate((b) => colorEntropia(b), bits));
        assert.notEqual(e.propio, '', 'el chip de la entropía lleva el color de su zona');
        assert.equal(e.calculado, e.esperado);
        assert.deepEqual(errores, []);
        assert.deepEqual(await nombresMuertos(pagina), []);
    });

    test('el plato A se pausa y vuelve a sonar desde la consola; la preescucha del cajón; «Verificar DAC» y el FIR en el auditor', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        await pagina.click('#tab-btn-lounge');
        await pagina.click('#btn-master-sala-power');
        await pagina.click('#btn-modo-dj');
        const lago = await indiceDe(pagina, 'Lago Gutiérrez');
        await pagina.evaluate((i) => cargarPistaEnDeck(i, 'A'), lago);
        await telemetriaHasta((t) => t.reproduciendo === true, 'el plato A sonando');
        await paginaSabe(pagina, true);
        await pagina.click('#btn-play-deck-a');
        await telemetriaHasta((t) => t.reproduciendo === false, 'el plato A en pausa');
        assert.equal(await pagina.$eval('#btn-play-deck-a', (b) => b.classList.contains('activo')), false);
        await paginaSabe(pagina, false);
        await pagina.click('#btn-play-deck-a');
        await telemetriaHasta((t) => t.reproduciendo === true, 'el plato A otra vez sonando');
        assert.equal(await pagina.$eval('#btn-play-deck-a', (b) => b.classList.contains('activo')), true);
        await paginaSabe(pagina, true);
        await pagina.click('#btn-hero-live-play');
        await telemetriaHasta((t) => t.reproduciendo === false, 'la pausa desde la franja de lo que suena');
        await pagina.click('#btn-master-sala-power');

        // El 🎧 de una fila del cajón del álbum: la preescucha en el programa y el botón resaltado.
        await pagina.click('#tab-btn-bib');
        await pagina.click('.artist-card:has-text("Andes Trío")');
        await pagina.click('.album-card:has-text("Atardecer")');
        await pagina.waitForSelector('#modal-album-drawer', { state: 'visible' });
        const id = await pagina.evaluate((i) => idDePista(bibliotecaPistas[i]), lago);
        const cue = pagina.locator('#btn-cue-drawer-' + id);
        await cue.click();
        await telemetriaHasta((t) => t.cue_activo === true && t.cue_pista_id === id, 'la preescucha de la pista del cajón');
        await esperarQue(() => cue.evaluate((b) => b.classList.contains('activo-sonando')), 'el 🎧 resaltado');
        await cue.click();
        await telemetriaHasta((t) => t.cue_activo === false, 'la preescucha parada');
        await pagina.evaluate(() => cerrarDrawerAlbum());

        // La biblioteca vacía: «Verificar DAC» pide el cambio de modo exclusivo y lo anota.
        await pagina.evaluate(() => { bibliotecaAlbumes = []; renderizarAlbumes(); });
        await pagina.click('.bib-bienvenida button:has-text("Verificar DAC")');
        const exclusivo = await esperarQue(() => ordenes.filter((o) => o && o.accion === 'conmutar_modo_exclusivo').pop(), 'la orden del modo exclusivo', 5000);
        assert.equal(typeof exclusivo.activo, 'boolean');
        const eventos = () => pagina.evaluate(() => AuditorFlujoUsuario.obtenerMetricas().historial.map((e) => [e.cat, e.act, e.det]));
        assert.deepEqual((await eventos()).filter((e) => e[0] === 'flujo_directo'),
            [['flujo_directo', 'conmutar_wasapi_exclusivo_header', exclusivo.activo ? 'exclusivo' : 'compartido']]);

        await pagina.click('#tab-btn-master-eq');
        await pagina.selectOption('#select-quick-fir-ir', '1');
        const nombreFir = await pagina.evaluate(() => NOMBRES_PERFIL_FIR[1]);
        assert.deepEqual((await eventos()).filter((e) => e[0] === 'dsp'), [['dsp', 'conmutar_fir_convolucion', nombreFir]]);
        await pagina.selectOption('#select-quick-fir-ir', '0');
        assert.deepEqual(errores, []);
        assert.deepEqual(await nombresMuertos(pagina), []);
    });

    test('la tira del ecualizador del dock y la de la consola se mueven juntas y cambian el sonido; los efectos vocales', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        assert.equal(await pagina.locator('#eq-faders-container .dock-eq-fader').count(), 24);
        assert.equal(await pagina.textContent('#eq-val-23'), '0.0dB');

        // Un tono de 660 Hz: la banda de 630 Hz bajada 12 dB desde el dock lo atenúa.
        const albumes = await (await fetch(prueba.programa.url + 'api/albumes')).json();
        const tono = albumes.albumes.flatMap((a) => a.pistas).find((t) => t.titulo === 'Puerto Madryn');
        await prueba.programa.comando({ track: true, id: tono.id });
        const nivel = async () => {
            let suma = 0;
            for (let i = 0; i < 8; i++) {
                const t = await prueba.programa.telemetria();
                suma += t.reproduciendo ? t.pico_l : 0;
                await comun.dormir(60);
            }
            return suma / 8;
        };
        await esperarQue(async () => (await nivel()) > 0.05, 'el tono sonando');
        const antes = await nivel();
        await pagina.$eval('#slider-eq-15', (s) => { s.value = '-12'; s.dispatchEvent(new Event('input')); });
        assert.deepEqual(await ordenQue(ordenes, 'eq_banda'), { eq_banda: true, banda: 15, ganancia: -12 });
        assert.equal(await pagina.textContent('#eq-val-15'), '-12.0dB');
        assert.equal(await pagina.textContent('#master-eq-val-15'), '-12.0dB');
        assert.equal(await pagina.inputValue('#slider-master-eq-15'), '-12');
        await esperarQue(async () => (await nivel()) < antes * 0.6, 'el tono atenuado por la banda del dock (antes ' + antes + ')');

        // La consola mueve la del dock.
        await pagina.click('#tab-btn-master-eq');
        await pagina.$eval('#slider-master-eq-15', (s) => { s.value = '0'; s.dispatchEvent(new Event('input')); });
        assert.equal(await pagina.inputValue('#slider-eq-15'), '0');
        assert.equal(await pagina.textContent('#eq-val-15'), '0.0dB');
        await esperarQue(async () => (await nivel()) > antes * 0.8, 'el tono otra vez entero');
        await prueba.programa.comando({ pause: true });

        // Efectos vocales desde el dock: las etiquetas, la consola y la orden.
        await pagina.$eval('#slider-fx-reverb', (s) => { s.value = '70'; s.dispatchEvent(new Event('input')); });
        assert.deepEqual(await ordenQue(ordenes, 'fx_vocal', (o) => o.reverb === 0.7),
            { fx_vocal: true, reverb: 0.7, delay_ms: 220, feedback: 0.32 });
        assert.equal(await pagina.textContent('#lbl-fx-reverb'), '70%');
        assert.equal(await pagina.inputValue('#slider-master-reverb'), '70');
        assert.equal(await pagina.textContent('#lbl-master-reverb'), '70%');
        await pagina.$eval('#slider-master-delay', (s) => { s.value = '400'; s.dispatchEvent(new Event('input')); });
        assert.equal(await pagina.inputValue('#slider-fx-delay'), '400');
        assert.equal(await pagina.textContent('#lbl-fx-delay'), '400 ms');

        await pagina.click('#tab-btn-bib');
        await pagina.locator('#eq-faders-container').scrollIntoViewIfNeeded();
        await pagina.screenshot({ path: path.join(CAPTURAS, 'dock_ecualizador_escritorio.png') });
        assert.deepEqual(errores, []);
        assert.deepEqual(await nombresMuertos(pagina), []);
    });

    test('la insignia de locución del dock durante un anuncio', async () => {
        const { pagina, errores } = await abrirPagina();
        assert.equal(await pagina.textContent('#pa-status-text'), 'CANAL DE SALA EN REPOSO');
        // Un acorde de la suite del músico sale por el canal de locución del programa.
        await pagina.evaluate(() => rasguearAcordeAudio('Am7'));
        await telemetriaHasta((t) => t.locucion_activa === true, 'la locución en curso');
        await esperarQue(() => pagina.$eval('#pa-status-badge', (b) => b.classList.contains('transmitiendo')), 'la insignia en el aire');
        assert.match(await pagina.textContent('#pa-status-text'), /^EN EL AIRE • AUTO-DUCKING \(\d+%\)$/);
        await pagina.locator('#pa-status-badge').scrollIntoViewIfNeeded();
        await pagina.screenshot({ path: path.join(CAPTURAS, 'dock_locucion_escritorio.png') });
        await telemetriaHasta((t) => t.locucion_activa === false, 'la locución terminada', 30000);
        await esperarQue(async () => (await pagina.textContent('#pa-status-text')) === 'CANAL DE SALA EN REPOSO', 'la insignia en reposo');
        assert.equal(await pagina.$eval('#pa-status-badge', (b) => b.classList.contains('transmitiendo')), false);
        assert.deepEqual(errores, []);
    });

    test('los controles de la sala: vista simple y pro, ambiente, automix, low swap y el cue de auriculares', async () => {
        for (const movil of [false, true]) {
            const { pagina, errores, ordenes } = await abrirPagina({ movil });
            await pagina.evaluate(() => conmutarVista('lounge_dj'));
            const boton = (id) => pagina.$eval(id, (b) => [getComputedStyle(b).color, getComputedStyle(b).backgroundColor]);
            assert.deepEqual(await boton('#btn-vista-sala-simple'), ['rgb(0, 240, 255)', 'rgba(0, 240, 255, 0.18)']);
            await pagina.click('#btn-vista-sala-pro');
            assert.deepEqual(await boton('#btn-vista-sala-pro'), ['rgb(255, 107, 139)', 'rgba(255, 26, 83, 0.22)']);
            assert.deepEqual(await boton('#btn-vista-sala-simple'), ['rgb(138, 146, 166)', 'rgba(0, 0, 0, 0)']);
            await pagina.waitForSelector('.session-master-rack', { state: 'visible' });

            await pagina.selectOption('#lounge-select-ambiente', 'late_club');
            assert.deepEqual(await ordenQue(ordenes, 'conmutar_ambiente_lounge'), { conmutar_ambiente_lounge: true, modo: 2 });
            assert.equal(await pagina.textContent('#deck-a-lufs'), '-12.5 LUFS (Punch Club)');

            // El automix enciende la sala (sólo la bandera) y la casilla sigue al estado.
            assert.equal(await pagina.isChecked('#chk-automix-lounge'), false);
            await pagina.click('.sala-toolbar .spectrum-toggle');
            assert.deepEqual(await ordenQue(ordenes, 'conmutar_automix_lounge', (o) => o.activo), { conmutar_automix_lounge: true, activo: true });
            assert.equal(await pagina.isChecked('#chk-automix-lounge'), true);
            assert.equal(await pagina.textContent('#lbl-master-sala-state'), 'SALA ACTIVA');
            await pagina.click('#btn-master-sala-power');
            assert.equal(await pagina.isChecked('#chk-automix-lounge'), false);

            await pagina.click('#check-low-swap');
            assert.deepEqual(await ordenQue(ordenes, 'conmutar_low_swap_lounge'), { conmutar_low_swap_lounge: true, activo: false });

            assert.equal(await pagina.textContent('#cue-monitor-status'), 'CUE: PLATO B');
            await pagina.click('#btn-chan-cue-a');
            assert.equal(await pagina.textContent('#cue-monitor-status'), 'CUE: A + B');
            await pagina.click('#btn-chan-cue-b');
            assert.equal(await pagina.textContent('#cue-monitor-status'), 'CUE: PLATO A');
            assert.equal((await colores(pagina, '#cue-monitor-status', '#FF6B8B')).calculado, 'rgb(255, 107, 139)');
            await pagina.$eval('#lounge-cue-vol', (s) => { s.value = '80'; s.dispatchEvent(new Event('input')); });
            assert.equal(await pagina.textContent('#lounge-cue-vol-val'), '80%');
            assert.deepEqual(await ordenQue(ordenes, 'regular_volumen_cue_lounge'), { regular_volumen_cue_lounge: true, volumen: 0.8 });
            await pagina.$eval('#lounge-cue-mix', (s) => { s.value = '25'; s.dispatchEvent(new Event('input')); });
            assert.deepEqual(await ordenQue(ordenes, 'regular_cue_mix_lounge'), { regular_cue_mix_lounge: true, mix: 0.25 });

            const sufijo = movil ? 'telefono' : 'escritorio';
            await pagina.locator('.sala-toolbar').scrollIntoViewIfNeeded();
            await pagina.screenshot({ path: path.join(CAPTURAS, 'sala_controles_' + sufijo + '.png') });
            await pagina.locator('#cue-monitor-status').scrollIntoViewIfNeeded();
            await pagina.screenshot({ path: path.join(CAPTURAS, 'sala_rack_cue_' + sufijo + '.png') });
            await pagina.click('#btn-vista-sala-simple');
            assert.equal(await pagina.isVisible('.session-master-rack'), false);
            assert.deepEqual(errores, []);
            assert.deepEqual(await nombresMuertos(pagina), []);
        }
    });
});
