// Un recorrido por la página en Chromium contra el programa de verdad (la
// biblioteca de prueba): pulsa una vez cada control visible de cada vista
// (botones, selectores, interruptores, deslizadores), en el escritorio y en el
// teléfono, con confirm y prompt contestados «no»: ningún error de guion y
// ninguna llamada a una función que no existe. Nada sale de la máquina.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma } = require('./programa_real');
const { abrirPaginaVigilada, pulsarTodo } = require('./pruebas_controles_apoyo');

const prueba = prepararPruebaPrograma();
const FALTA = prueba.falta;
const esperarQue = (condicion, descripcion, plazo) => comun.esperarQue(condicion, descripcion, plazo, 100);
const abrirPagina = (opciones) => abrirPaginaVigilada(prueba, opciones);
const nombresMuertos = (pagina) => pagina.evaluate(() => window.__nombresMuertos);

describe('el recorrido de los controles', { skip: FALTA || false }, () => {
    test('cada control visible de cada vista, pulsado una vez, sin errores ni nombres muertos', async () => {
        const tamanos = [false, true];
        for (const movil of tamanos) {
            const { pagina, errores } = await abrirPagina({ movil });
            let enCurso = 0;
            pagina.on('request', () => { enCurso++; });
            pagina.on('requestfinished', () => { enCurso--; });
            pagina.on('requestfailed', () => { enCurso--; });
            // confirm y prompt contestan «no»; alert se acepta.
            pagina.on('dialog', (d) => (d.type() === 'alert' ? d.accept() : d.dismiss()).catch(() => {}));
            const vistas = await pagina.evaluate(() => Object.keys(VISTAS_MARCO));
            let pulsados = 0;
            for (const vista of vistas) {
                await pagina.evaluate((v) => conmutarVista(v), vista);
                pulsados += await pulsarTodo(pagina);
            }
            // La configuración y la ayuda (diálogos del marco) con sus pestañas.
            await pagina.evaluate(() => { llamarSiExiste('abrirModalConfiguracion'); });
            pulsados += await pulsarTodo(pagina);
            await pagina.evaluate(() => { llamarSiExiste('abrirModalAyuda'); });
            pulsados += await pulsarTodo(pagina);
            // Las respuestas que faltan llegan (y sus errores, si los hubiera, se anotan).
            await esperarQue(() => enCurso <= 0, 'las peticiones terminadas', 15000).catch(() => {});
            assert.ok(pulsados > 150, 'controles pulsados: ' + pulsados);
            assert.deepEqual(errores, [], movil ? 'teléfono' : 'escritorio');
            assert.deepEqual([...new Set(await nombresMuertos(pagina))], [], movil ? 'teléfono' : 'escritorio');
            await prueba.programa.comando({ pause: true });
        }
    });
});
