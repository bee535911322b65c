'use strict';
// La revisión de nombres de la página: sobre dos guiones de muestra encuentra el
// choque y los nombres muertos que se le plantan, y sobre la página de verdad no
// encuentra ninguno.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { revisar, revisarPagina } = require('./revision_nombres.js');

const MARCADO = '<div id="caja"></div><button onclick="saludar(); event.stopPropagation()">Hola</button>';

function muestra(segundo) {
    return [
        {
            archivo: 'guiones/uno.js', codigo: `
function saludar() { llamarSiExiste('despedir'); }
function llamarSiExiste(nombre) { const f = window[nombre]; if (typeof f === 'function') f(); }
var contador = 0;
const { ancho, alto } = { ancho: 1, alto: 2 };
document.getElementById('caja').innerHTML = '<span id="hecho" onclick="saludar()"></span>';
` },
        { archivo: 'guiones/dos.js', codigo: segundo },
    ];
}

test('una página de muestra sin faltas pasa la revisión', () => {
    const faltas = revisar({
        guiones: muestra(`function despedir() { return document.getElementById('hecho'); }
window.alPulso = function () { contador++; };
function definirSiFalta(nombre, f) { if (typeof window[nombre] !== 'function') window[nombre] = f; }
definirSiFalta('abrirCaja', function abrirCaja() { despedir(); });`),
        marcado: MARCADO + '<a onclick="abrirCaja()">abrir</a>',
        empujados: [{ nombre: 'alPulso', archivo: 'src/latido.cpp', linea: 1 }],
    });
    assert.deepEqual(faltas, []);
});

test('la revisión encuentra cada falta plantada', async (t) => {
    const casos = [
        ['una función declarada en dos archivos', `function saludar() {}\nfunction despedir() {}`, /'saludar' tiene más de un dueño: guiones\/uno\.js:2, guiones\/dos\.js:1/],
        ['una variable de primer nivel repetida por desestructuración', `function despedir() {}\nlet { alto } = {};`, /'alto' tiene más de un dueño/],
        ['una global escrita desde otro archivo', `function despedir() {}\nwindow.contador = 5;`, /'contador' tiene más de un dueño/],
        ['un nombre pasado a llamarSiExiste que nadie define', `function despedirse() {}`, /'despedir' no lo define nadie \(llamarSiExiste, guiones\/uno\.js:2\)/],
        ['una llamada de un manejador armado por un guion', `function despedir() {}\nel.innerHTML = '<b onclick="borrarTodo(1)">x</b>';`, /'borrarTodo' no lo define nadie \(manejador del marcado, guiones\/dos\.js:2\)/],
        ['un manejador armado por un guion que llama una variable local de otra función',
            `function despedir() { const borrarLocal = () => 0; return borrarLocal(); }\nel.innerHTML = '<b onclick="borrarLocal()">x</b>';`,
            /'borrarLocal' no lo define nadie \(manejador del marcado, guiones\/dos\.js:2\)/],
        ['un manejador armado por un guion que llama una función anidada en otra', `function despedir() {
    function pintarFila() { return 1; }
    el.innerHTML = '<tr onclick="pintarFila()"></tr>';
    return pintarFila();
}`, /'pintarFila' no lo define nadie \(manejador del marcado, guiones\/dos\.js:3\)/],
        ['una global escrita con definirSiFalta desde otro archivo', `function despedir() {}\ndefinirSiFalta('saludar', function () {});`,
            /'saludar' tiene más de un dueño: guiones\/uno\.js:2, guiones\/dos\.js:2/],
        ['un nombre mirado con typeof', `function despedir() { if (typeof refrescarTodo === 'function') refrescarTodo(); }`, /'refrescarTodo' no lo define nadie \(typeof/],
        ['un id buscado que no existe', `function despedir() { return elementoPorId('perdido'); }`, /id 'perdido' no está en el marcado/],
    ];
    for (const [nombre, codigo, esperado] of casos) {
        await t.test(nombre, () => {
            const faltas = revisar({ guiones: muestra(codigo), marcado: MARCADO });
            assert.ok(faltas.some((f) => esperado.test(f)), faltas.join('\n') || 'sin faltas');
        });
    }
    await t.test('una función que el back end empuja y nadie define', () => {
        const faltas = revisar({
            guiones: muestra('function despedir() {}'), marcado: MARCADO,
            empujados: [{ nombre: 'recibirNada', archivo: 'src/ejecutor.cpp', linea: 9 }],
        });
        assert.ok(faltas.some((f) => /'recibirNada' no lo define nadie \(empujado por el back end, src\/ejecutor\.cpp:9\)/.test(f)), faltas.join('\n'));
    });
    // De la plantilla: un nombre que nadie define y uno que sólo es local de una función.
    for (const [codigo, manejador, nombre] of [
        ['function despedir() {}', '<input oninput="moverNada(this.value)">', 'moverNada'],
        ['function despedir() { const moverLocal = (v) => v; return moverLocal(1); }', '<input oninput="moverLocal(this.value)">', 'moverLocal'],
    ]) {
        await t.test('una llamada de un manejador de la plantilla a ' + nombre, () => {
            const faltas = revisar({ guiones: muestra(codigo), marcado: MARCADO + manejador });
            const esperado = new RegExp(`'${nombre}' no lo define nadie \\(manejador del marcado, pagina\\.html\\)`);
            assert.ok(faltas.some((f) => esperado.test(f)), faltas.join('\n') || 'sin faltas');
        });
    }
});

test('la página de verdad: un dueño por nombre, ningún nombre muerto, ningún id perdido', () => {
    const { guiones, faltas } = revisarPagina(path.resolve(__dirname, '..', '..'));
    assert.ok(guiones.length > 30, 'la plantilla refiere ' + guiones.length + ' guiones');
    assert.deepEqual(faltas, []);
});
