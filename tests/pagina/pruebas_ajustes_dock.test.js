// Los paneles de acústica y de sonido 3D de los ajustes, el chip del transductor
// y el dock de telemetría, en Chromium contra el programa de verdad. Lo que va
// por HTTP se anota al salir y se ve en la telemetría o en la salida del
// programa; lo que sólo viaja por IPC (modo exclusivo, topología, recinto) se
// prueba con la ventana del programa en la pantalla de prueba y un relevo. El
// puerto 8443 se ocupa antes de arrancar: el dock debe nombrar el que el
// programa enlazó. Nada sale de la máquina.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas
//   RIDAZER_PRUEBA_DISPLAY    pantalla X de prueba (para el canal IPC)
'use strict';
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('net');
const path = require('path');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma, prepararProgramaConVentana } = require('./programa_real');

const { dormir } = comun;
const PLAZO_MS = 30000;
const IGNORAR = /Failed to load resource|ERR_FAILED|Acceso a micrófono no disponible/;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// Ocupa el puerto base en todas las interfaces (si otro ya lo tiene, mejor).
let ocupante8443 = null;
function ocuparPuertoBase() {
    return new Promise((resolver) => {
        const s = net.createServer((c) => c.destroy());
        s.once('error', () => resolver(null));
        s.listen(8443, '0.0.0.0', () => resolver(s));
    });
}

const prueba = prepararPruebaPrograma({
    preparar: async (programa, ffmpeg) => {
        ocupante8443 = await ocuparPuertoBase();
        programa.crearBiblioteca(ffmpeg);
    }
});
after(() => { if (ocupante8443) ocupante8443.close(); });
const { falta: FALTA, capturas: CAPTURAS } = prueba;

// La página del programa; anota las órdenes de "/api/comando" y "/api/crossfeed"
// ({ruta, cuerpo}) y las consultas de "/api/inmersivo".
async function abrirPagina({ movil = false } = {}) {
    const ordenes = [];
    const espaciales = [];
    const abierta = await prueba.abrirPagina({ movil, ignorar: IGNORAR, antes: (contexto, pagina) => {
        pagina.on('request', (p) => {
            const u = new URL(p.url());
            if (u.pathname === '/api/inmersivo') espaciales.push(Object.fromEntries(u.searchParams));
            else if (p.method() === 'POST' && (u.pathname === '/api/comando' || u.pathname === '/api/crossfeed')) {
                let cuerpo = null;
                try { cuerpo = JSON.parse(p.postData()); } catch (e) { /* sin cuerpo */ }
                ordenes.push({ ruta: u.pathname, cuerpo });
            }
        });
    } });
    return { ...abierta, ordenes, espaciales };
}

const cuerpos = (ordenes, ruta = '/api/comando') => ordenes.filter((o) => o.ruta === ruta).map((o) => o.cuerpo || {});
const lineasDe = (prog, texto) => prog.salida.split(texto).length - 1;
const abrirPanel = (pagina, pestana) => pagina.evaluate((p) => { abrirModalConfiguracion(); cambiarPestanaConfig(p); }, pestana);
const mover = (pagina, selector, valor) => pagina.$eval(selector, (s, v) => { s.value = v; s.dispatchEvent(new Event('input')); }, valor);

describe('los paneles de acústica y sonido 3D, y el dock', { skip: FALTA || false }, () => {
    test('la calculadora de la sala: métricas, modos axiales y consejo', async () => {
        const { pagina, errores } = await abrirPagina();
        await abrirPanel(pagina, 'acustica');
        const metricas = () => pagina.evaluate(() => ['met-volumen', 'met-rt60', 'met-schroeder'].map((id) => document.getElementById(id).textContent));
        assert.deepEqual(await metricas(), ['39.78 m³', '0.45 s', '212 Hz']);
        const consejo = await pagina.textContent('#cfg-consejero-acustico-texto');
        assert.match(consejo, /Primer modo a lo largo: 38\.1 Hz/);
        assert.match(consejo, /1\.71 m/);
        assert.match(consejo, /Do Zevovav/);
        // Once modos (4 + 4 + 3), todos entre 20 y 250 Hz; Schroeder marcado.
        assert.equal(await pagina.locator('#svg-modos-axiales .acu-modo').count(), 11);
        assert.equal(await pagina.locator('#svg-modos-axiales .acu-modo-alto').count(), 3);
        assert.equal(await pagina.textContent('#svg-modos-axiales .acu-texto-schroeder'), 'fs = 212Hz');
        await dormir(300);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'ajustes_acustica_escritorio.png') });

        // La caja y el deslizador de cada medida van a la par; una entrada no positiva no cuenta.
        await pagina.fill('#num-dim-largo', '6');
        assert.equal(await pagina.inputValue('#slider-dim-largo'), '6');
        assert.equal((await metricas())[0], '53.04 m³');
        await pagina.fill('#num-dim-largo', '-2');
        assert.equal((await metricas())[0], '53.04 m³');
        await mover(pagina, '#slider-dim-largo', '4.5');
        assert.equal(await pagina.inputValue('#num-dim-largo'), '4.50');
        assert.equal((await metricas())[0], '39.78 m³');
        // Medidas casi iguales: aviso de modos degenerados; auriculares: la sala no importa.
        await pagina.fill('#num-dim-ancho', '4.40');
        assert.match(await pagina.textContent('#cfg-consejero-acustico-texto'), /modos degenerados/);
        await pagina.selectOption('#cfg-tipo-transductor', 'auriculares_iem');
        assert.match(await pagina.textContent('#cfg-consejero-acustico-texto'), /la sala deja de importar/);
        assert.deepEqual(errores, []);

        const movil = await abrirPagina({ movil: true });
        await abrirPanel(movil.pagina, 'acustica');
        await dormir(300);
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'ajustes_acustica_telefono.png') });
        assert.deepEqual(movil.errores, []);
    });

    test('sonido 3D: tarjetas, geometría, atajo que sobrevive la recarga, monitor polar y chip del transductor', async () => {
        const { pagina, errores, ordenes, espaciales } = await abrirPagina();
        await abrirPanel(pagina, 'inmersivo');
        await pagina.click('#card-inm-1');
        await esperarQue(() => espaciales.length === 1, 'la orden del modo');
        assert.deepEqual(espaciales[0], { modo: '1', angulo: '30', distancia: '1.5', gamma: '6' });
        await esperarQue(async () => (await prueba.programa.telemetria()).modo_inmersivo === 1, 'el modo 1 en la telemetría');
        assert.deepEqual(await pagina.$$eval('.inm-card.activo', (els) => els.map((e) => e.id)), ['card-inm-1']);

        // La geometría vuelve a aplicar el modo con sus valores.
        await mover(pagina, '#range-bacch-angulo', '40');
        await esperarQue(() => espaciales.length === 2, 'la orden de la geometría');
        assert.deepEqual(espaciales[1], { modo: '1', angulo: '40', distancia: '1.5', gamma: '6' });
        assert.equal(await pagina.textContent('#lbl-bacch-angulo'), '40°');

        // El monitor polar: lo que le pasa el visualizador (leído en el mismo paso:
        // su bucle vuelve a dibujarlo en cada cuadro) y, con nada sonando, el reposo.
        const polares = (args) => pagina.evaluate((a) => {
            if (a) dibujarRadarAsw(...a);
            return ['lbl-polar-iacc', 'lbl-polar-asw', 'lbl-polar-modo'].map((id) => document.getElementById(id).textContent).join(' ');
        }, args);
        assert.equal(await polares([45, 0.42, 0.3, 1, 40]), '0.420 45.0% BACCH 3D (180°)');
        await esperarQue(async () => (await polares(null)) === '1.000 0.0% BACCH 3D (180°)', 'el monitor polar en reposo');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'ajustes_inmersivo_escritorio.png') });

        // Vuelta a bypass, y el atajo en E.
        await pagina.click('#card-inm-0');
        await esperarQue(async () => (await prueba.programa.telemetria()).modo_inmersivo === 0, 'el bypass en la telemetría');
        await pagina.selectOption('#cfg-tecla-inmersiva', 'KeyE');
        assert.equal(await pagina.textContent('#lbl-tecla-estado'), 'Atajo asignado a [KeyE]. Activo al vuelo.');
        await pagina.reload();
        await pagina.waitForSelector('#contenedor-albums .artist-card', { timeout: PLAZO_MS });
        await abrirPanel(pagina, 'inmersivo');
        assert.equal(await pagina.inputValue('#cfg-tecla-inmersiva'), 'KeyE');
        assert.equal(await pagina.textContent('#lbl-tecla-estado'), 'Atajo asignado a [KeyE]. Activo al vuelo.');
        await pagina.evaluate(() => { cerrarModalConfiguracion(); document.activeElement && document.activeElement.blur(); });

        // Cinco pulsaciones recorren los cinco modos y vuelven a bypass, una orden cada una.
        const antes = espaciales.length;
        for (let i = 0; i < 5; i++) {
            await pagina.keyboard.press('e');
            await esperarQue(() => espaciales.length === antes + i + 1, 'la orden de la pulsación ' + (i + 1));
        }
        assert.deepEqual(espaciales.slice(antes).map((q) => q.modo), ['1', '2', '3', '4', '0']);
        assert.equal(await pagina.textContent('#hud-inmersivo .hud-inm-nombre'), 'Bypass Directo (Bit-Perfect 1:1)');
        assert.ok(await pagina.$eval('#hud-inmersivo', (h) => h.classList.contains('visible')));
        await pagina.keyboard.press('c');   // la tecla de antes ya no cambia nada
        await dormir(300);
        assert.equal(espaciales.length, antes + 5);
        await esperarQue(async () => (await prueba.programa.telemetria()).modo_inmersivo === 0, 'bypass tras las cinco pulsaciones');

        // El chip del transductor recorre sus modos por "/api/crossfeed".
        await pagina.click('#chip-transductor-crossfeed');
        await esperarQue(() => cuerpos(ordenes, '/api/crossfeed').length === 1, 'la orden del transductor');
        assert.deepEqual(cuerpos(ordenes, '/api/crossfeed')[0], { modo: 1 });
        assert.equal(await pagina.textContent('#txt-transductor-modo'), 'BACCH 3D (PARLANTES)');
        await esperarQue(async () => (await prueba.programa.telemetria()).modo_inmersivo === 1, 'el modo del transductor en la telemetría');
        assert.deepEqual(errores, []);

        const movil = await abrirPagina({ movil: true });
        await abrirPanel(movil.pagina, 'inmersivo');
        await dormir(300);
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'ajustes_inmersivo_telefono.png') });
        assert.deepEqual(movil.errores, []);
    });

    test('el dock: puerto enlazado, dither a la par del panel y medidores', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        // 8443 ocupado: el programa atiende en otro puerto, y el dock lo nombra.
        assert.notEqual(prueba.programa.puerto, 8443);
        assert.equal(await pagina.textContent('#txt-status-backend'), 'RIDAZER ' + prueba.programa.puerto + ': SINCRONIZADA');
        assert.equal(await pagina.getAttribute('#chip-status-backend', 'title'), 'Motor local Ridazer • puerto ' + prueba.programa.puerto);

        // El interruptor del dock manda el dither y arrastra al del panel; y al revés.
        const bypass = '✨ [Dither TPDF + Noise Shaping] Estado: BYPASS';
        const activado = '✨ [Dither TPDF + Noise Shaping] Estado: ACTIVADO';
        let n = lineasDe(prueba.programa, bypass);
        await pagina.click('#toggle-tpdf + .toggle-slider');
        await esperarQue(() => lineasDe(prueba.programa, bypass) > n, 'el dither en bypass desde el dock');
        assert.equal(cuerpos(ordenes).filter((o) => o.accion === 'conmutar_dither').pop().dither, false);
        assert.equal(await pagina.isChecked('#cfg-opt-dither'), false);
        await abrirPanel(pagina, 'audio');
        n = lineasDe(prueba.programa, activado);
        await pagina.click('#cfg-opt-dither + .toggle-slider');
        await esperarQue(() => lineasDe(prueba.programa, activado) > n, 'el dither activado desde el panel');
        assert.equal(await pagina.isChecked('#toggle-tpdf'), true);
        await pagina.evaluate(() => cerrarModalConfiguracion());

        // Medidores: lo que escribe cada llamada (leído en el mismo paso, antes de que
        // el bucle del visualizador vuelva a escribir): −1 a la izquierda en rojo vino,
        // +1 a la derecha en verde; y, con nada sonando, el bucle deja +1.00 y el ASW vacío.
        const medir = (args) => pagina.evaluate((a) => {
            actualizarMedidoresDock(...a);
            const marca = document.getElementById('phase-bar');
            return {
                fase: document.getElementById('lbl-fase-val').textContent, marca: marca.style.left, color: marca.style.background,
                asw: document.getElementById('lbl-dock-asw').textContent, ancho: document.getElementById('dock-asw-bar').style.width,
                iacc: document.getElementById('lbl-dock-iacc').textContent
            };
        }, args);
        assert.deepEqual(await medir([-0.7, 55, 0.2, true]),
            { fase: '+1.00', marca: '94%', color: 'var(--verde-fosforo)', asw: '0.0%', ancho: '0%', iacc: 'IACC: 1.000' });
        assert.deepEqual(await medir([-1, 37.25, 0.3129, false]),
            { fase: '-1.00', marca: '2%', color: 'var(--vino-tinto-neon)', asw: '37.3%', ancho: '37.3%', iacc: 'IACC: 0.313' });
        assert.equal((await medir([0.2, 10, 0.9, false])).color, 'var(--ambar-led)');
        const fin = await medir([1, 62, 0.25, false]);
        assert.deepEqual([fin.fase, fin.marca, fin.color], ['+1.00', '94%', 'var(--verde-fosforo)']);
        await pagina.evaluate(() => actualizarMedidoresDock(-0.5, 80, 0.1, false));
        await esperarQue(() => pagina.evaluate(() => document.getElementById('lbl-fase-val').textContent === '+1.00' &&
            document.getElementById('dock-asw-bar').style.width === '0%'), 'los medidores en reposo del bucle del visualizador');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'dock_telemetria_escritorio.png') });
        assert.deepEqual(errores, []);

        // En el teléfono el marco oculta el dock; la captura lo muestra a ese ancho.
        const movil = await abrirPagina({ movil: true });
        await movil.pagina.addStyleTag({ content: '.dock-right { display: flex !important; position: fixed; inset: 0; width: auto; z-index: 500; }' });
        const ancho = await movil.pagina.$eval('#dock-pane-telemetria', (d) => d.scrollWidth);
        assert.ok(ancho <= 390, 'el dock cabe en el teléfono: ' + ancho);
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'dock_telemetria_telefono.png') });
        assert.deepEqual(movil.errores, []);
    });
});

// La ventana del programa en la pantalla X de prueba da el canal IPC: lo que la
// página de Chromium manda a su window.ipc llega al programa por el relevo.
const PANTALLA = process.env.RIDAZER_PRUEBA_DISPLAY || '';
describe('órdenes del dock y del recinto por el canal IPC de la ventana', { skip: FALTA || (!PANTALLA && 'sin RIDAZER_PRUEBA_DISPLAY') || false }, () => {
    const ventana = prepararProgramaConVentana(prueba, PANTALLA);
    const abrirConIpc = () => ventana.abrirPagina({ ignorar: IGNORAR });

    test('el chip del DAC conmuta el modo exclusivo y los de topología la sala', async () => {
        const { pagina, errores, mensajes } = await abrirConIpc();
        const inicial = (await ventana.programa.telemetria()).modo_exclusivo;
        await pagina.click('#chip-status-dac');
        await esperarQue(async () => (await ventana.programa.telemetria()).modo_exclusivo === !inicial, 'el modo exclusivo cambiado');
        assert.deepEqual((await mensajes()).filter((m) => m.accion === 'conmutar_modo_exclusivo'), [{ accion: 'conmutar_modo_exclusivo', activo: !inicial }]);
        await pagina.click('#chip-status-dac');
        await esperarQue(async () => (await ventana.programa.telemetria()).modo_exclusivo === inicial, 'el modo exclusivo de vuelta');

        for (const modo of [1, 2, 0]) {
            await pagina.click('#btn-topo-' + modo);
            await esperarQue(async () => (await ventana.programa.telemetria()).topologia_sala === modo, 'la topología ' + modo);
            assert.deepEqual((await mensajes()).filter((m) => m.accion === 'conmutar_topologia_sala').pop(),
                { accion: 'conmutar_topologia_sala', modo, vol_zona_b: 0.85 });
        }
        await esperarQue(async () => pagina.$eval('#btn-topo-0', (b) => b.classList.contains('activo')), 'el chip de la topología del motor');
        assert.deepEqual(errores, []);
    });

    test('el emulador de recinto: preajuste, deslizador que lo vuelve personalizado y bypass', async () => {
        const { pagina, errores, mensajes } = await abrirConIpc();
        await abrirPanel(pagina, 'acustica');
        const recinto = () => mensajes().then((l) => l.filter((m) => m.accion === 'configurar_recinto_acustico'));
        await pagina.selectOption('#cfg-fdn-preset', '3');
        await ventana.programa.esperarSalida(() => ventana.programa.salida.includes('🏛️ [Recinto FDN 8] Conmutado a: Sala de Cámara Íntima'), 'el recinto 3', PLAZO_MS);
        assert.equal(await pagina.textContent('#chip-fdn-status'), 'CÁMARA ÍNTIMA (1.5s)');
        assert.deepEqual((await recinto()).pop(),
            { accion: 'configurar_recinto_acustico', tipo: 3, rt60: 1.5, mix: 0.22, damping: 0.24, largo: 4.5, ancho: 3.4, alto: 2.6, absorcion: 0.2 });

        await mover(pagina, '#slider-fdn-rt60', '2');
        await ventana.programa.esperarSalida(() => ventana.programa.salida.includes('🏛️ [Recinto FDN 8] Conmutado a: Recinto Personalizado (Ecuación de Sabine en Vivo) (RT60: 2.00s'),
            'el recinto personalizado', PLAZO_MS);
        assert.equal(await pagina.inputValue('#cfg-fdn-preset'), '6');
        assert.equal((await recinto()).pop().tipo, 6);
        assert.equal(await pagina.inputValue('#num-fdn-rt60'), '2.00');

        // La mezcla se escribe en por ciento en su caja.
        await pagina.fill('#num-fdn-mix', '30');
        assert.equal((await recinto()).pop().mix, 0.3);
        assert.equal(await pagina.inputValue('#slider-fdn-mix'), '0.3');

        await pagina.click('#btn-bypass-acustica');
        await ventana.programa.esperarSalida(() => ventana.programa.salida.includes('🏛️ [Recinto FDN 8] Conmutado a: Bypass Directo (Bit-Perfect Puro)'), 'el bypass', PLAZO_MS);
        assert.equal(await pagina.textContent('#chip-fdn-status'), 'BIT-PERFECT BYPASS');
        assert.equal((await recinto()).pop().tipo, 0);

        // Sincronizar con la sala: el RT60 de Sabine y el preajuste personalizado.
        await pagina.click('text=Sincronizar con Geometría de Mi Sala');
        const ultimo = (await recinto()).pop();
        assert.equal(ultimo.tipo, 6);
        assert.ok(Math.abs(ultimo.rt60 - 0.447) < 0.001, String(ultimo.rt60));
        assert.deepEqual(errores, []);
    });
});
