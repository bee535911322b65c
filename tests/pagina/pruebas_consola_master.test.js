// La consola maestra de 24 bandas y el panel del motor en los ajustes, en
// Chromium contra el programa de verdad: cada control manda su orden a
// "/api/comando" (se anota y sigue al programa) y las que el ejecutor anuncia
// aparecen en su salida. Nada sale de la máquina.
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
const abrirPagina = ({ movil = false } = {}) =>
    prueba.abrirPagina({ movil, ignorar: /Failed to load resource|ERR_FAILED|Acceso a micrófono no disponible/ });

const conClave = (ordenes, clave) => ordenes.filter((o) => o && o[clave] !== undefined);
const deAccion = (ordenes, accion) => ordenes.filter((o) => o && o.accion === accion);
const lineasDe = (texto) => prueba.programa.salida.split(texto).length - 1;

describe('la consola maestra y el panel del motor', { skip: FALTA || false }, () => {
    test('24 faders, preajustes y selector rápido FIR', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        await pagina.evaluate(() => conmutarVista('master_eq'));
        assert.equal(await pagina.locator('#master-24-faders-grid .master-eq-col').count(), 24);
        assert.deepEqual(await pagina.$$eval('.master-eq-frec', (els) => els.map((e) => e.textContent)).then((l) => [l[0], l[17], l[23]]),
            ['20Hz', '1kHz', '4kHz']);
        assert.equal(await pagina.textContent('#master-eq-val-0'), '0.0dB');

        // Un fader movido: su etiqueta y una orden con su banda.
        await pagina.$eval('#slider-master-eq-5', (s) => { s.value = '-3.5'; s.dispatchEvent(new Event('input')); });
        await esperarQue(() => conClave(ordenes, 'eq_banda').length === 1, 'la orden del fader');
        assert.deepEqual(conClave(ordenes, 'eq_banda')[0], { eq_banda: true, banda: 5, ganancia: -3.5 });
        assert.equal(await pagina.textContent('#master-eq-val-5'), '-3.5dB');

        // Karaoke: el interruptor cambia de aspecto y manda la orden; con un tono
        // centrado sonando (antes de tocar el FIR), quitar la voz central deja casi
        // nada y volver lo devuelve. Con un micrófono abierto (el servidor de sonido
        // de las pruebas tiene uno) su señal se suma al rato: vale la lectura más baja.
        const albumes = await (await fetch(prueba.programa.url + 'api/albumes')).json();
        const tono = albumes.albumes.flatMap((a) => a.pistas).find((t) => t.titulo === 'Puerto Madryn');
        await prueba.programa.comando({ track: true, id: tono.id });
        const pico = () => prueba.programa.telemetria().then((t) => (t.reproduciendo ? t.pico_l : -1));
        await esperarQue(async () => (await pico()) > 0.05, 'el tono sonando');
        await pagina.click('#toggle-karaoke-master');
        await esperarQue(() => conClave(ordenes, 'karaoke').length === 1, 'la orden del karaoke');
        assert.ok(await pagina.$eval('#toggle-karaoke-master', (b) => b.classList.contains('activo')));
        let minimo = Infinity;
        for (const fin = Date.now() + 3000; Date.now() < fin;) {
            const v = await pico();
            if (v >= 0) minimo = Math.min(minimo, v);
        }
        assert.ok(minimo < 0.03, 'la voz central quitada: ' + minimo);
        await pagina.click('#toggle-karaoke-master');
        await esperarQue(async () => (await pico()) > 0.05, 'la pista otra vez entera');
        assert.equal(await pagina.$eval('#toggle-karaoke-master', (b) => b.classList.contains('activo')), false);
        await prueba.programa.comando({ pause: true });

        // 'aire': las 24 bandas, diez distintas de cero; el chip queda activo.
        await pagina.click('.master-eq-preset[data-preset="aire"]');
        await esperarQue(() => conClave(ordenes, 'eq_banda').length === 25, 'las 24 órdenes del preajuste');
        const aire = conClave(ordenes, 'eq_banda').slice(1);
        assert.deepEqual(aire.map((o) => o.banda), [...Array(24).keys()]);
        assert.equal(aire.filter((o) => o.ganancia !== 0).length, 10);
        assert.equal(aire[0].ganancia, 2.0);
        assert.equal(aire[23].ganancia, 3.5);
        assert.equal(await pagina.textContent('#master-eq-val-20'), '+3.5dB');
        assert.equal(await pagina.inputValue('#slider-master-eq-5'), '0');
        assert.deepEqual(await pagina.$$eval('.master-eq-preset.activo', (els) => els.map((e) => e.dataset.preset)), ['aire']);
        assert.deepEqual(await pagina.evaluate(() => gananciasEq.filter((g) => g !== 0).length), 10);

        // El selector rápido FIR llega al ejecutor y arrastra al del panel.
        const antes = lineasDe('🏛️ [Convolución FIR Acústica] Perfil: 2 | Estado:');
        await pagina.selectOption('#select-quick-fir-ir', '2');
        await esperarQue(() => lineasDe('🏛️ [Convolución FIR Acústica] Perfil: 2 | Estado:') > antes, 'la línea del ejecutor del FIR');
        assert.deepEqual(deAccion(ordenes, 'conmutar_convolucion_ir').pop(),
            { accion: 'conmutar_convolucion_ir', convolucion_ir: true, perfil: 2, activo: true });
        assert.equal(await pagina.inputValue('#cfg-select-fir-ir'), '2');
        assert.equal(await pagina.textContent('#cfg-telemetria-fir'), 'Teatro Lírico (Reverberación Larga y Cálida)');

        // Efectos vocales: cada deslizador manda los dos valores y la realimentación fija.
        await pagina.$eval('#slider-master-reverb', (s) => { s.value = '65'; s.dispatchEvent(new Event('input')); });
        await esperarQue(() => conClave(ordenes, 'fx_vocal').length === 1, 'la orden de la reverb');
        assert.deepEqual(conClave(ordenes, 'fx_vocal')[0], { fx_vocal: true, reverb: 0.65, delay_ms: 220, feedback: 0.32 });
        await pagina.$eval('#slider-master-delay', (s) => { s.value = '480'; s.dispatchEvent(new Event('input')); });
        await esperarQue(() => conClave(ordenes, 'fx_vocal').length === 2, 'la orden del eco');
        assert.deepEqual(conClave(ordenes, 'fx_vocal')[1], { fx_vocal: true, reverb: 0.65, delay_ms: 480, feedback: 0.32 });
        assert.deepEqual([await pagina.textContent('#lbl-master-reverb'), await pagina.textContent('#lbl-master-delay')], ['65%', '480 ms']);
        const n = ordenes.length;
        await pagina.$eval('#slider-master-mic', (s) => { s.value = '-4.5'; s.dispatchEvent(new Event('input')); });
        assert.equal(await pagina.textContent('#lbl-master-mic'), '-4.5 dB');
        await new Promise((r) => setTimeout(r, 300));
        assert.equal(ordenes.length, n);

        await pagina.screenshot({ path: path.join(CAPTURAS, 'consola_master_escritorio.png') });
        assert.deepEqual(errores, []);

        const movil = await abrirPagina({ movil: true });
        await movil.pagina.evaluate(() => conmutarVista('master_eq'));
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'consola_master_telefono.png') });
        assert.deepEqual(movil.errores, []);
    });

    test('subsónico, dither, remuestreo y volumen llegan al programa', async () => {
        const { pagina, errores, ordenes } = await abrirPagina();
        await pagina.evaluate(() => { abrirModalConfiguracion(); cambiarPestanaConfig('audio'); });
        // Como el motor al arrancar: subsónico apagado, dither encendido.
        assert.equal(await pagina.isChecked('#cfg-opt-subsonico'), false);
        assert.equal(await pagina.isChecked('#cfg-opt-dither'), true);

        const casos = [
            { control: '#cfg-opt-dither', accion: 'conmutar_dither', clave: 'dither', activo: false,
                linea: '✨ [Dither TPDF + Noise Shaping] Estado: BYPASS', estado: ['#cfg-telemetria-dit', 'BYPASS (Truncamiento Directo)'] },
            { control: '#cfg-opt-dither', accion: 'conmutar_dither', clave: 'dither', activo: true,
                linea: '✨ [Dither TPDF + Noise Shaping] Estado: ACTIVADO', estado: ['#cfg-telemetria-dit', 'TPDF Triangular ±1 LSB + Noise Shaping 1er Orden'] },
            { control: '#cfg-opt-subsonico', accion: 'conmutar_filtro_subsonico', clave: 'subsonico', activo: true,
                linea: '🛡️ [Filtro Subsónico 18 Hz] Estado: ACTIVADO', estado: ['#cfg-telemetria-sub', '18 Hz IIR Butterworth DF-II Transposed'] }
        ];
        for (const c of casos) {
            const antes = lineasDe(c.linea);
            await pagina.$eval(c.control, (e) => e.click());
            await esperarQue(() => lineasDe(c.linea) > antes, 'la línea del ejecutor: ' + c.linea);
            const orden = deAccion(ordenes, c.accion).pop();
            assert.equal(orden.activo, c.activo);
            assert.equal(orden[c.clave], c.activo);
            assert.equal(await pagina.textContent(c.estado[0]), c.estado[1]);
        }

        const antesResamp = lineasDe('📈 [Resampler Sinc Polifásico] Modo: 1');
        await pagina.selectOption('#cfg-select-resampling', '1');
        await esperarQue(() => lineasDe('📈 [Resampler Sinc Polifásico] Modo: 1') > antesResamp, 'la línea del remuestreo');
        assert.equal(await pagina.textContent('#cfg-telemetria-resamp'), 'Sobremuestreo Sinc Polifásico a 96 kHz');

        // Volumen: la curva raw^2.4 y sus extremos, en la orden y en la etiqueta.
        for (const [crudo, volumen, texto] of [['0.5', 0.1895, '-14.4 dB'], ['0.99', 1, '0 dB (BIT-PERF)'], ['0.005', 0, '-∞ dB']]) {
            const n = conClave(ordenes, 'volumen').length;
            await pagina.$eval('#cfg-slider-volumen', (s, v) => { s.value = v; s.dispatchEvent(new Event('input')); }, crudo);
            await esperarQue(() => conClave(ordenes, 'volumen').length === n + 1, 'la orden del volumen');
            assert.ok(Math.abs(conClave(ordenes, 'volumen').pop().volumen - volumen) < 1e-4);
            assert.equal(await pagina.textContent('#lbl-volumen-master'), texto);
        }
        assert.equal(await pagina.inputValue('#slider-volumen-master'), '0.005');
        await pagina.screenshot({ path: path.join(CAPTURAS, 'ajustes_motor_escritorio.png') });
        assert.deepEqual(errores, []);

        const movil = await abrirPagina({ movil: true });
        await movil.pagina.evaluate(() => { abrirModalConfiguracion(); cambiarPestanaConfig('audio'); });
        await movil.pagina.screenshot({ path: path.join(CAPTURAS, 'ajustes_motor_telefono.png') });
        assert.deepEqual(movil.errores, []);
    });
});
