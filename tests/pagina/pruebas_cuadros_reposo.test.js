// El bucle de cuadros de la página contra el programa de verdad: en reposo
// ningún lienzo cambia (ni se le dibuja nada) en ninguna vista, y el sondeo
// de la telemetría ni el pulso repetido de la ventana reescriben el documento
// ni piden cuadros; un cambio de la
// telemetría se dibuja en el cuadro siguiente; sonando, el visor dibuja cada
// cuadro y al pausar vuelve a quedarse quieto; con el documento oculto no se
// dibuja nada y al volver se dibuja otra vez.
//
//   RIDAZER_BINARIO   el ejecutable compilado
//   RIDAZER_FFMPEG    la orden ffmpeg
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma } = require('./programa_real');

const { dormir } = comun;
const PLAZO_MS = 30000;
const REPOSO_MS = 2000;

const prueba = prepararPruebaPrograma();
const { falta: FALTA } = prueba;
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// Cada dibujo en un lienzo queda contado por el id del lienzo.
function contarDibujos() {
    window.__dibujos = {};
    const p = CanvasRenderingContext2D.prototype;
    for (const m of ['fillRect', 'strokeRect', 'clearRect', 'fill', 'stroke', 'drawImage', 'fillText', 'strokeText', 'putImageData']) {
        const original = p[m];
        p[m] = function (...args) {
            const id = (this.canvas && this.canvas.id) || '?';
            window.__dibujos[id] = (window.__dibujos[id] || 0) + 1;
            return original.apply(this, args);
        };
    }
}

// Los dibujos contados y los píxeles de cada lienzo con tamaño.
function foto(pagina) {
    return pagina.evaluate(() => {
        const pixeles = {};
        document.querySelectorAll('canvas').forEach((c, i) => {
            if (c.width > 0 && c.height > 0) pixeles[c.id || 'lienzo-' + i] = c.toDataURL();
        });
        return { dibujos: { ...window.__dibujos }, pixeles };
    });
}

async function abrir() {
    const r = await prueba.abrirPagina({ antes: (contexto) => contexto.addInitScript(contarDibujos) });
    await r.pagina.evaluate(() => cambiarModoVisual('bars'));
    return r;
}

// Espera a que ningún lienzo reciba dibujos durante medio segundo.
async function esperarQuietud(pagina, que) {
    let previo = JSON.stringify(await pagina.evaluate(() => window.__dibujos));
    await esperarQue(async () => {
        await dormir(500);
        const ahora = JSON.stringify(await pagina.evaluate(() => window.__dibujos));
        const quieto = ahora === previo;
        previo = ahora;
        return quieto;
    }, que);
}

// Durante `ms`: los cambios del documento, los cuadros pedidos y los sondeos de la telemetría.
function lapsoEnReposo(pagina, ms) {
    return pagina.evaluate((ms) => new Promise((listo) => {
        const cambios = [];
        const obs = new MutationObserver((lista) => lista.forEach((m) => {
            const el = m.target.nodeType === 1 ? m.target : m.target.parentElement;
            cambios.push(m.type + ' ' + (el ? el.tagName + '#' + el.id : '?'));
        }));
        obs.observe(document, { subtree: true, attributes: true, childList: true, characterData: true });
        let cuadros = 0, sondeos = 0;
        const pedir = window.requestAnimationFrame;
        window.requestAnimationFrame = function (...a) { cuadros++; return pedir.apply(this, a); };
        const traer = window.fetch;
        window.fetch = function (...a) {
            if (String(a[0]).includes('/api/telemetria')) sondeos++;
            return traer.apply(this, a);
        };
        setTimeout(() => {
            obs.disconnect();
            window.requestAnimationFrame = pedir;
            window.fetch = traer;
            listo({ cambios, cuadros, sondeos });
        }, ms);
    }), ms);
}

// Pone la vista, espera a que se asiente y mide un lapso de reposo en ella.
async function reposoEnVista(pagina, vista) {
    await pagina.evaluate((v) => conmutarVista(v), vista);
    await esperarQuietud(pagina, 'los lienzos quietos en ' + vista);
    // Lo que queda del arranque (un aviso que se va) y del cambio de vista termina antes de mirar.
    await esperarQue(() => pagina.evaluate(() => !document.querySelector('.visible#ridazer-toast')), 'sin aviso a la vista');
    await esperarQue(async () => (await lapsoEnReposo(pagina, 500)).cambios.length === 0, 'el documento quieto en ' + vista);
    return lapsoEnReposo(pagina, REPOSO_MS);
}

// Un pulso como los del programa: sonando, con picos, bandas y onda.
function pulsoSonando(pico) {
    const bandas = new Array(31).fill(0.6);
    const onda = Array.from({ length: 256 }, (_, i) => 0.5 * Math.sin(i / 5));
    window.__pulsoTelemetriaNativa60Fps(pico, pico, 5, 30, true, false, bandas, onda, 0.5, 0.4, 0.3, 0.8, 0.6, 40);
}

describe('el bucle de cuadros de la página', { skip: FALTA || false }, () => {
    test('en reposo ningún lienzo cambia en 2 s, en ninguna vista', async () => {
        const { pagina, errores } = await abrir();
        for (const vista of ['biblioteca', 'espectral', 'digicom', 'lounge_dj']) {
            await pagina.evaluate((v) => conmutarVista(v), vista);
            await esperarQuietud(pagina, 'los lienzos quietos en ' + vista);
            const antes = await foto(pagina);
            await dormir(REPOSO_MS);
            const despues = await foto(pagina);
            assert.deepEqual(despues.dibujos, antes.dibujos, vista + ': ningún dibujo en reposo');
            assert.deepEqual(Object.keys(despues.pixeles), Object.keys(antes.pixeles));
            for (const id of Object.keys(antes.pixeles)) {
                assert.ok(despues.pixeles[id] === antes.pixeles[id], vista + ': el lienzo ' + id + ' no cambia');
            }
        }
        // Un estilo 3D tampoco se mueve en reposo, y al elegirlo se dibuja.
        await pagina.evaluate(() => conmutarVista('espectral'));
        const previos = (await foto(pagina)).dibujos['canvas-waveform'] || 0;
        await pagina.evaluate(() => cambiarModoVisual('tunnel'));
        await esperarQuietud(pagina, 'el vórtex quieto');
        const vortex = await foto(pagina);
        assert.ok(vortex.dibujos['canvas-waveform'] > previos, 'el estilo nuevo se dibuja');
        await dormir(REPOSO_MS);
        assert.equal((await foto(pagina)).pixeles['canvas-waveform'], vortex.pixeles['canvas-waveform'], 'el vórtex en reposo no cambia');
        assert.deepEqual(errores, []);
    });

    test('en reposo el sondeo no toca el documento ni pide cuadros', async () => {
        const { pagina, errores } = await abrir();
        for (const vista of ['biblioteca', 'espectral']) {
            const r = await reposoEnVista(pagina, vista);
            assert.ok(r.sondeos >= 2, vista + ': el sondeo siguió: ' + r.sondeos);
            assert.deepEqual(r.cambios, [], vista + ': nada reescrito en el documento');
            assert.equal(r.cuadros, 0, vista + ': ningún cuadro pedido');
        }
        assert.deepEqual(errores, []);
    });

    test('en reposo el pulso que se repite no toca el documento ni pide cuadros', async () => {
        const { pagina, errores } = await abrir();
        // El pulso de reposo de la ventana: sale otra vez cada 288 ms aunque nada cambie.
        await pagina.evaluate(() => {
            window.__repetirPulso = setInterval(() => window.__pulsoTelemetriaNativa60Fps(0, 0, 0, 0, false, false,
                new Array(31).fill(0), new Array(256).fill(0), 0, 0, 0, 1, 1, 0), 288);
        });
        for (const vista of ['biblioteca', 'espectral']) {
            const r = await reposoEnVista(pagina, vista);
            assert.deepEqual(r.cambios, [], vista + ': nada reescrito en el documento');
            assert.equal(r.cuadros, 0, vista + ': ningún cuadro pedido');
        }
        await pagina.evaluate(() => clearInterval(window.__repetirPulso));
        // Uno distinto sí pide su cuadro.
        const pedidos = await pagina.evaluate(() => {
            let n = 0;
            const pedir = window.requestAnimationFrame;
            window.requestAnimationFrame = function (...a) { n++; return pedir.apply(this, a); };
            window.__pulsoTelemetriaNativa60Fps(0, 0, 3, 30, false, false, new Array(31).fill(0), new Array(256).fill(0), 0, 0, 0, 1, 1, 0);
            window.requestAnimationFrame = pedir;
            return n;
        });
        assert.equal(pedidos, 1, 'un pulso con otra posición pide un cuadro');
        assert.deepEqual(errores, []);
    });

    test('un cambio de la telemetría se dibuja en el cuadro siguiente', async () => {
        const { pagina, errores } = await abrir();
        await pagina.evaluate(() => conmutarVista('espectral'));
        await esperarQuietud(pagina, 'el visor quieto');
        const r = await pagina.evaluate(async (pulso) => {
            const lienzo = () => window.__dibujos['canvas-waveform'] || 0;
            const antes = lienzo();
            // eslint-disable-next-line no-new-func
            new Function('return ' + pulso)()(0.8);
            await new Promise((listo) => requestAnimationFrame(() => listo()));
            return {
                dibujos: lienzo() - antes,
                barra: parseFloat(document.getElementById('vu-bar-l').style.width) || 0
            };
        }, pulsoSonando.toString());
        assert.ok(r.dibujos > 0, 'el visor dibujó el pulso en el cuadro siguiente');
        assert.ok(r.barra > 50, 'la barra de nivel del transporte lo muestra: ' + r.barra);
        assert.deepEqual(errores, []);
    });

    test('sonando el visor dibuja cada cuadro; en pausa se queda quieto', async () => {
        const { pagina, errores } = await abrir();
        await pagina.evaluate(() => conmutarVista('espectral'));
        const albumes = await (await fetch(prueba.programa.url + 'api/albumes')).json();
        const pista = albumes.albumes.flatMap((a) => a.pistas).find((t) => t.titulo === 'Tango Largo');
        await prueba.programa.comando({ track: true, id: pista.id });
        await esperarQue(() => pagina.evaluate(() => reproduciendo), 'la página sabe que suena');
        // Medio segundo de cuadros: casi todos dibujan el lienzo.
        const r = await pagina.evaluate(() => new Promise((listo) => {
            let cuadros = 0, conDibujo = 0, previo = window.__dibujos['canvas-waveform'] || 0;
            const paso = () => {
                const ahora = window.__dibujos['canvas-waveform'] || 0;
                cuadros++;
                if (ahora > previo) conDibujo++;
                previo = ahora;
                if (cuadros < 30) requestAnimationFrame(paso);
                else listo({ cuadros, conDibujo });
            };
            requestAnimationFrame(paso);
        }));
        assert.ok(r.conDibujo >= r.cuadros - 2, 'sonando se dibuja cada cuadro: ' + JSON.stringify(r));
        await prueba.programa.comando({ pause: true });
        await esperarQue(() => pagina.evaluate(() => !reproduciendo), 'la página sabe que no suena');
        await esperarQuietud(pagina, 'el visor quieto tras la pausa');
        assert.deepEqual(errores, []);
    });

    test('con el documento oculto no se dibuja; al volver, sí', async () => {
        const { pagina, errores } = await abrir();
        await pagina.evaluate(() => conmutarVista('espectral'));
        await esperarQuietud(pagina, 'el visor quieto');
        const r = await pagina.evaluate(async (pulso) => {
            const dar = new Function('return ' + pulso)();
            const lienzo = () => window.__dibujos['canvas-waveform'] || 0;
            const cuadro = () => new Promise((listo) => requestAnimationFrame(() => listo()));
            let oculto = true;
            Object.defineProperty(document, 'hidden', { configurable: true, get: () => oculto });
            document.dispatchEvent(new Event('visibilitychange'));
            const antes = lienzo();
            for (let i = 0; i < 10; i++) { dar(0.7); await cuadro(); }
            const ocultos = lienzo() - antes;
            oculto = false;
            document.dispatchEvent(new Event('visibilitychange'));
            await cuadro();
            const visibles = lienzo() - antes - ocultos;
            delete document.hidden;
            return { ocultos, visibles };
        }, pulsoSonando.toString());
        assert.equal(r.ocultos, 0, 'oculto no se dibuja');
        assert.ok(r.visibles > 0, 'al volver se dibuja');
        assert.deepEqual(errores, []);
    });
});
