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
const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');

const comun = require('./navegador_prueba');
const { ProgramaReal, ordenFfmpeg } = require('./programa_real');

const { CHROMIUM, opcionesContexto, vigilarErrores, dormir } = comun;
const BINARIO = process.env.RIDAZER_BINARIO || path.resolve(__dirname, '..', '..', 'build', 'ridazer');
const CAPTURAS = process.env.RIDAZER_PAGINA_CAPTURAS || path.join(os.tmpdir(), 'ridazer-capturas');
const PLAZO_MS = 30000;
const FFMPEG = ordenFfmpeg();
const FALTA = !fs.existsSync(BINARIO) ? 'falta el ejecutable ' + BINARIO
    : !FFMPEG ? 'falta la orden ffmpeg'
        : !fs.existsSync(CHROMIUM) ? 'falta ' + CHROMIUM : null;

// Una voz "neural" falsa: medio segundo de tono a 22.050 Hz en el WAV pedido.
const GUION_VOZ = 'import sys, wave, math, struct\n' +
    'w = wave.open(sys.argv[4], "wb")\n' +
    'w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)\n' +
    'w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 660 * i / 22050))) for i in range(11025)))\n' +
    'w.close()\n';
const LINEA_VOZ = '[Megafonía Hi-Fi] Sintetizando con voz neural local';

let navegador;
let programa;
const contextosAbiertos = [];
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// Abre la página del programa. `hora` (Date) pone el reloj de la página; `agenda`
// (lista u otro texto) queda guardada antes de cargar; `movil` da el teléfono.
async function abrirPagina({ movil = false, hora = null, almacen = null } = {}) {
    const contexto = await navegador.newContext(opcionesContexto(movil));
    contextosAbiertos.push(contexto);
    const ordenes = [];
    await contexto.route((u) => !u.href.startsWith(programa.url), (ruta) => ruta.abort());
    await contexto.route((u) => u.href.startsWith(programa.url + 'api/comando'), (ruta) => {
        try { ordenes.push(ruta.request().postDataJSON()); } catch (e) { ordenes.push(null); }
        return ruta.continue();
    });
    if (almacen) {
        await contexto.addInitScript((pares) => {
            if (sessionStorage.getItem('__preparado')) return;
            sessionStorage.setItem('__preparado', '1');
            for (const [k, v] of Object.entries(pares)) localStorage.setItem(k, v);
        }, almacen);
    }
    const pagina = await contexto.newPage();
    if (hora) await pagina.clock.install({ time: hora });
    const errores = [];
    const consola = [];
    vigilarErrores(pagina, errores, /Failed to load resource|ERR_FAILED|Acceso a micrófono no disponible/);
    pagina.on('console', (m) => consola.push(m.text()));
    await pagina.goto(programa.url);
    await pagina.waitForSelector('#contenedor-albums .artist-card', { timeout: PLAZO_MS });
    return { contexto, pagina, errores, ordenes, consola };
}

const deAccion = (ordenes, accion) => ordenes.filter((o) => o && o[accion] === true);
const vecesVoz = () => programa.salida.split(LINEA_VOZ).length - 1;

before(async () => {
    if (FALTA) return;
    fs.mkdirSync(CAPTURAS, { recursive: true });
    programa = new ProgramaReal(BINARIO);
    programa.crearBiblioteca(FFMPEG);
    const voces = path.join(programa.trabajo, 'voces_locales');
    fs.mkdirSync(voces, { recursive: true });
    fs.writeFileSync(path.join(voces, 'es_AR-daniela-high.onnx'), 'modelo');
    fs.writeFileSync(path.join(voces, 'sintetizador_piper.py'), GUION_VOZ);
    await programa.iniciar();
    navegador = await comun.lanzarNavegador();
});

afterEach(async () => {
    while (contextosAbiertos.length > 0) await contextosAbiertos.pop().close().catch(() => {});
});

after(async () => {
    if (navegador) await navegador.close();
    if (!programa) return;
    const codigo = await programa.detener();
    if (codigo === 0) programa.limpiar();
    else console.log(programa.salida);
    assert.equal(codigo, 0, 'el programa termina limpio');
});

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
        await esperarQue(async () => (await programa.telemetria()).locucion_activa === true, 'la locución en curso', 15000);
        await dormir(2500);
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
        await esperarQue(async () => (await programa.telemetria()).ducking_factor < 0.9, 'la música se agacha', 15000);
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
