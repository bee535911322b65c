'use strict';
// Revisión de nombres de la página (sin navegador).
//
// Los guiones de la página comparten un único ámbito global: una segunda
// declaración de un nombre reemplaza en silencio a la primera, y
// `llamarSiExiste` se salta en silencio un nombre que nadie define. Esta revisión
// lee los guiones en el orden en que el ensamblador los pone en la página y
// comprueba:
//   1. cada nombre de primer nivel (function, class, const/let/var) y cada
//      función colgada de `window.X = function…` (o de `definirSiFalta('X', …)`)
//      tiene un solo archivo dueño;
//   2. cada nombre que se pasa a `llamarSiExiste`/`existeFuncion`, que llama un
//      manejador del marcado (`onclick="…"` en la plantilla o en el marcado que
//      arman los guiones), que el back end empuja (las funciones de la página
//      que el ejecutor y el latido evalúan, leídas de las fuentes C++ de src/),
//      que se mira con `typeof X` o `window.X`, o que se llama directamente, está
//      definido (lo que llama un manejador, como global: una variable local de
//      alguna función no cuenta);
//   3. cada id que un guion busca con un literal (`elementoPorId('…')`,
//      `getElementById('…')`, `escribirTexto('…', …)`) existe en el marcado o lo
//      crea un guion.
// Las excepciones van abajo, cada una con su razón.

const fs = require('node:fs');
const path = require('node:path');
const acorn = require('acorn');

// Nombres que la página mira pero que no define, con su razón.
const EXCEPCIONES_NOMBRES = new Map([
    ['ipc', 'canal de la ventana nativa: lo inyecta el programa antes de la página (ventana_gtk.cpp)'],
    ['webkit', 'objeto de WebKitGTK: sólo existe dentro de la ventana del programa'],
    ['PUERTO_RIDAZER_NATIVO', 'lo inyecta el programa al servir la página (pagina_interfaz.cpp)'],
    ['BIBLIOTECA_INICIAL', 'lo inyecta el programa al servir la página (pagina_interfaz.cpp)'],
    ['URL_TRADUCTOR_NATIVO', 'lo inyecta el programa al servir la página (pagina_interfaz.cpp)'],
    ['URL_MYMEMORY_NATIVO', 'lo inyecta el programa al servir la página (pagina_interfaz.cpp)'],
    ['URL_RADIOS_NATIVO', 'lo inyecta el programa al servir la página (pagina_interfaz.cpp)'],
    ['URL_ITUNES_NATIVO', 'lo inyecta el programa al servir la página (pagina_interfaz.cpp)'],
    ['URL_WIKIPEDIA_ES_NATIVO', 'lo inyecta el programa al servir la página (pagina_interfaz.cpp)'],
    ['URL_WIKIPEDIA_EN_NATIVO', 'lo inyecta el programa al servir la página (pagina_interfaz.cpp)'],
    ['webkitAudioContext', 'nombre antiguo del contexto de audio en WebKit; se mira sólo como respaldo'],
    ['chrome', 'objeto propio de Chromium; se mira sólo para saber en qué navegador corre'],
    ['module', 'los guiones de funciones puras que también cargan las pruebas de node sólo exportan si existe'],
]);

// Ids que un guion busca con un literal sin que estén en el marcado, con su razón.
const EXCEPCIONES_IDS = new Map([
]);

// Nombres globales del navegador que la página usa y node no tiene.
const GLOBALES_NAVEGADOR = new Set(`
window document navigator location history screen localStorage sessionStorage
alert confirm prompt open close print getComputedStyle matchMedia requestAnimationFrame
cancelAnimationFrame requestIdleCallback cancelIdleCallback devicePixelRatio innerWidth
innerHeight outerWidth outerHeight scrollX scrollY scrollTo scrollBy pageXOffset pageYOffset
visualViewport HTMLElement HTMLCanvasElement HTMLInputElement HTMLSelectElement Element Node
NodeList DOMParser XMLSerializer Image Audio Option FileReader File FileList Blob
AudioContext OfflineAudioContext MediaRecorder MediaStream ResizeObserver
IntersectionObserver MutationObserver KeyboardEvent MouseEvent PointerEvent DragEvent
TouchEvent CustomEvent Event EventSource WebSocket XMLHttpRequest FormData Headers Request
Response fetch crypto performance speechSynthesis SpeechSynthesisUtterance CSS
OffscreenCanvas Path2D ImageData DOMRect DOMMatrix caches indexedDB isSecureContext
onerror onunhandledrejection origin parent top self frames frameElement name status
getSelection ClipboardItem Notification PannerNode AnalyserNode GainNode
addEventListener removeEventListener dispatchEvent
`.split(/\s+/).filter(Boolean));

const PALABRAS_RESERVADAS = new Set(`
if for while switch return function typeof new catch do else void delete in of instanceof
class const let var this super throw try yield await async case default break continue
with debugger export import extends finally null true false undefined
`.split(/\s+/).filter(Boolean));

function definidoEnNode(nombre) {
    return nombre in globalThis;
}

// <script src="guiones/X.js"></script> de la plantilla, en su orden (como el ensamblador).
const REFERENCIA_GUION = /<script\b([^>]*)>\s*<\/script\s*>/gi;
const SRC_GUION = /^\s*src\s*=\s*"(guiones\/[^"]+)"\s*$/i;

function guionesDePlantilla(html) {
    const lista = [];
    for (const m of html.matchAll(REFERENCIA_GUION)) {
        const src = SRC_GUION.exec(m[1]);
        if (src) lista.push(src[1]);
    }
    return lista;
}

// Manejadores en atributos on…="…" (o '…') de un texto de marcado.
const MANEJADOR = /\bon[a-z]+\s*=\s*(?:"([^"]*)"|'([^']*)')/gi;
// Ids en atributos id="…" de un texto de marcado (sin partes calculadas).
const ATRIBUTO_ID = /\bid\s*=\s*(?:"([^"$<>{}+]*)"|'([^'$<>{}+]*)')/gi;
// Llamadas sueltas dentro del código de un manejador: nombre( sin punto delante.
const LLAMADA_SUELTA = /(^|[^.\w$])([A-Za-z_$][\w$]*)\s*\(/g;

function idsDeMarcado(texto) {
    const ids = [];
    for (const m of texto.matchAll(ATRIBUTO_ID)) {
        const id = m[1] !== undefined ? m[1] : m[2];
        if (id) ids.push(id);
    }
    return ids;
}

function decodificarEntidades(s) {
    return s.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&apos;/g, "'")
        .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
}

function llamadasDeManejadores(texto) {
    const nombres = [];
    for (const m of texto.matchAll(MANEJADOR)) {
        const codigo = decodificarEntidades(m[1] !== undefined ? m[1] : m[2]);
        for (const l of codigo.matchAll(LLAMADA_SUELTA)) {
            if (!PALABRAS_RESERVADAS.has(l[2])) nombres.push(l[2]);
        }
    }
    return nombres;
}

// Recorre todos los nodos de un árbol de acorn (con el padre).
function recorrer(nodo, visitar, padre = null) {
    if (!nodo || typeof nodo.type !== 'string') return;
    visitar(nodo, padre);
    for (const clave of Object.keys(nodo)) {
        if (clave === 'type' || clave === 'start' || clave === 'end' || clave === 'loc') continue;
        const v = nodo[clave];
        if (Array.isArray(v)) {
            for (const h of v) if (h && typeof h.type === 'string') recorrer(h, visitar, nodo);
        } else if (v && typeof v.type === 'string') {
            recorrer(v, visitar, nodo);
        }
    }
}

function nombresDePatron(patron, salida) {
    if (!patron) return;
    switch (patron.type) {
        case 'Identifier': salida.push(patron.name); break;
        case 'ObjectPattern':
            for (const p of patron.properties) nombresDePatron(p.type === 'RestElement' ? p.argument : p.value, salida);
            break;
        case 'ArrayPattern': for (const e of patron.elements) nombresDePatron(e, salida); break;
        case 'RestElement': nombresDePatron(patron.argument, salida); break;
        case 'AssignmentPattern': nombresDePatron(patron.left, salida); break;
        default: break;
    }
}

function esWindow(n) {
    return n && ((n.type === 'Identifier' && (n.name === 'window' || n.name === 'globalThis')));
}

function miembroDeWindow(n) {
    if (!n || n.type !== 'MemberExpression' || !esWindow(n.object)) return null;
    if (!n.computed && n.property.type === 'Identifier') return n.property.name;
    if (n.computed && n.property.type === 'Literal' && typeof n.property.value === 'string') return n.property.value;
    return null;
}

function textoLiteral(n) {
    if (!n) return null;
    if (n.type === 'Literal' && typeof n.value === 'string') return n.value;
    if (n.type === 'TemplateLiteral' && n.expressions.length === 0) return n.quasis[0].value.cooked;
    return null;
}

function nombreLlamado(callee) {
    if (callee.type === 'Identifier') return callee.name;
    if (callee.type === 'MemberExpression' && !callee.computed && callee.property.type === 'Identifier') {
        return callee.property.name;
    }
    return null;
}

const FUNCIONES_DE_ID = new Set(['elementoPorId', 'getElementById', 'escribirTexto']);
const FUNCIONES_DE_NOMBRE = new Set(['llamarSiExiste', 'existeFuncion']);
// `definirSiFalta('X', f)` deja f en window.X (como `window.X = f`).
const FUNCIONES_DEFINIDORAS = new Set(['definirSiFalta']);

// Analiza un guion: lo que declara arriba, lo que declara en cualquier ámbito,
// lo que mira o llama y los ids que busca o crea.
function analizarGuion(codigo, archivo) {
    const arbol = acorn.parse(codigo, { ecmaVersion: 'latest', sourceType: 'script', locations: true });
    const r = {
        archivo,
        primerNivel: [],        // {nombre, linea}
        escritosWindow: [],     // {nombre, linea}: window.X = …
        asignadosWindow: new Set(),
        declaradosEnAlgunAmbito: new Set(),
        usos: [],               // {nombre, linea, como}
        idsBuscados: [],        // {id, linea}
        idsCreados: new Set(),
    };
    const linea = (n) => n.loc.start.line;

    for (const s of arbol.body) {
        if (s.type === 'FunctionDeclaration' || s.type === 'ClassDeclaration') {
            r.primerNivel.push({ nombre: s.id.name, linea: linea(s) });
        } else if (s.type === 'VariableDeclaration') {
            for (const d of s.declarations) {
                const nombres = [];
                nombresDePatron(d.id, nombres);
                for (const nombre of nombres) r.primerNivel.push({ nombre, linea: linea(d) });
            }
        }
    }

    recorrer(arbol, (n, padre) => {
        switch (n.type) {
            case 'FunctionDeclaration':
            case 'FunctionExpression':
            case 'ArrowFunctionExpression':
            case 'ClassDeclaration':
            case 'ClassExpression':
                if (n.id) r.declaradosEnAlgunAmbito.add(n.id.name);
                if (n.params) {
                    const nombres = [];
                    for (const p of n.params) nombresDePatron(p, nombres);
                    for (const x of nombres) r.declaradosEnAlgunAmbito.add(x);
                }
                break;
            case 'VariableDeclarator': {
                // Los pasos del arranque: [['nombreDeFuncion', conAviso], …], llamados por su nombre.
                if (n.id.type === 'Identifier' && n.id.name === 'pasos' && n.init && n.init.type === 'ArrayExpression') {
                    for (const e of n.init.elements) {
                        const t = e && e.type === 'ArrayExpression' ? textoLiteral(e.elements[0]) : null;
                        if (t) r.usos.push({ nombre: t, linea: linea(e), como: 'paso del arranque' });
                    }
                }
                const nombres = [];
                nombresDePatron(n.id, nombres);
                for (const x of nombres) r.declaradosEnAlgunAmbito.add(x);
                break;
            }
            case 'CatchClause': {
                const nombres = [];
                nombresDePatron(n.param, nombres);
                for (const x of nombres) r.declaradosEnAlgunAmbito.add(x);
                break;
            }
            case 'AssignmentExpression': {
                const w = miembroDeWindow(n.left);
                if (w) {
                    if (!r.asignadosWindow.has(w)) r.escritosWindow.push({ nombre: w, linea: linea(n) });
                    r.asignadosWindow.add(w);
                }
                // el.id = 'x'
                if (n.left.type === 'MemberExpression' && !n.left.computed &&
                    n.left.property.type === 'Identifier' && n.left.property.name === 'id') {
                    const t = textoLiteral(n.right);
                    if (t) r.idsCreados.add(t);
                }
                break;
            }
            case 'UnaryExpression':
                if (n.operator === 'typeof' && n.argument.type === 'Identifier') {
                    r.usos.push({ nombre: n.argument.name, linea: linea(n), como: 'typeof' });
                }
                break;
            case 'MemberExpression': {
                const w = miembroDeWindow(n);
                const asignado = padre && padre.type === 'AssignmentExpression' && padre.left === n;
                if (w && !asignado) r.usos.push({ nombre: w, linea: linea(n), como: 'window.' + w });
                break;
            }
            case 'CallExpression': {
                const llamado = nombreLlamado(n.callee);
                if (n.callee.type === 'Identifier') {
                    r.usos.push({ nombre: n.callee.name, linea: linea(n), como: 'llamada' });
                }
                if (llamado && FUNCIONES_DE_NOMBRE.has(llamado)) {
                    const t = textoLiteral(n.arguments[0]);
                    if (t) r.usos.push({ nombre: t, linea: linea(n), como: llamado });
                }
                if (n.callee.type === 'Identifier' && FUNCIONES_DEFINIDORAS.has(n.callee.name)) {
                    const t = textoLiteral(n.arguments[0]);
                    if (t) {
                        if (!r.asignadosWindow.has(t)) r.escritosWindow.push({ nombre: t, linea: linea(n) });
                        r.asignadosWindow.add(t);
                    }
                }
                if (llamado && FUNCIONES_DE_ID.has(llamado)) {
                    const t = textoLiteral(n.arguments[0]);
                    if (t) r.idsBuscados.push({ id: t, linea: linea(n), como: llamado });
                }
                if (llamado === 'setAttribute' && textoLiteral(n.arguments[0]) === 'id') {
                    const t = textoLiteral(n.arguments[1]);
                    if (t) r.idsCreados.add(t);
                }
                break;
            }
            case 'Literal':
            case 'TemplateElement': {
                const texto = n.type === 'Literal' ? (typeof n.value === 'string' ? n.value : null) : n.value.cooked;
                if (!texto) break;
                for (const id of idsDeMarcado(texto)) r.idsCreados.add(id);
                for (const nombre of llamadasDeManejadores(texto)) {
                    r.usos.push({ nombre, linea: linea(n), como: 'manejador del marcado' });
                }
                break;
            }
            default: break;
        }
    });
    return r;
}

// Funciones de la página que el back end empuja: `window.X(` y `if (window.X)` en
// las fuentes C++, fuera de lo que la ventana misma inyecta (ipc, webkit).
function nombresEmpujadosPorBackEnd(carpetaSrc) {
    const nombres = [];
    const visitar = (dir) => {
        for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
            const ruta = path.join(dir, e.name);
            if (e.isDirectory()) { visitar(ruta); continue; }
            if (!/\.(cpp|h|hpp)$/.test(e.name)) continue;
            const texto = fs.readFileSync(ruta, 'utf8');
            const lineas = texto.split('\n');
            lineas.forEach((l, i) => {
                for (const m of l.matchAll(/window\.([A-Za-z_$][\w$]*)\s*(\(|\)|&&)/g)) {
                    nombres.push({ nombre: m[1], archivo: path.relative(path.dirname(carpetaSrc), ruta), linea: i + 1 });
                }
            });
        }
    };
    visitar(carpetaSrc);
    return nombres;
}

// Revisa un conjunto de guiones {archivo, codigo} con su marcado. Devuelve la lista de faltas.
function revisar({ guiones, marcado, empujados = [], excepcionesNombres = EXCEPCIONES_NOMBRES,
    excepcionesIds = EXCEPCIONES_IDS }) {
    const faltas = [];
    const analisis = [];
    for (const g of guiones) {
        try {
            analisis.push(analizarGuion(g.codigo, g.archivo));
        } catch (e) {
            faltas.push(`${g.archivo}: no se puede leer (${e.message})`);
        }
    }

    // 1. Un dueño por nombre.
    const duenos = new Map();
    const anotar = (nombre, archivo, linea) => {
        if (!duenos.has(nombre)) duenos.set(nombre, []);
        duenos.get(nombre).push(`${archivo}:${linea}`);
    };
    for (const a of analisis) {
        const propios = new Set();
        for (const d of a.primerNivel) { anotar(d.nombre, a.archivo, d.linea); propios.add(d.nombre); }
        for (const d of a.escritosWindow) {
            if (!propios.has(d.nombre)) anotar(d.nombre, a.archivo, d.linea);
        }
    }
    for (const [nombre, lugares] of duenos) {
        if (lugares.length > 1) faltas.push(`'${nombre}' tiene más de un dueño: ${lugares.join(', ')}`);
    }

    // 2. Ningún nombre muerto.
    const globales = new Set(duenos.keys());
    const enAlgunAmbito = new Set();
    for (const a of analisis) {
        for (const n of a.asignadosWindow) globales.add(n);
        for (const n of a.declaradosEnAlgunAmbito) enAlgunAmbito.add(n);
    }
    const existeGlobal = (n) => globales.has(n) || GLOBALES_NAVEGADOR.has(n) || definidoEnNode(n) ||
        excepcionesNombres.has(n);
    const usos = [];
    for (const a of analisis) for (const u of a.usos) usos.push({ ...u, archivo: a.archivo });
    for (const n of llamadasDeManejadores(marcado)) usos.push({ nombre: n, archivo: 'pagina.html', linea: 0, como: 'manejador del marcado' });
    for (const e of empujados) usos.push({ nombre: e.nombre, archivo: e.archivo, linea: e.linea, como: 'empujado por el back end' });
    const vistos = new Set();
    for (const u of usos) {
        // typeof y las llamadas directas pueden nombrar variables locales: sólo
        // cuentan si el nombre no se declara en ningún ámbito de ningún guion. Un
        // manejador del marcado corre en el ámbito global: lo que llama tiene que
        // ser global; una variable local de alguna función no le sirve.
        const local = (u.como === 'typeof' || u.como === 'llamada') && enAlgunAmbito.has(u.nombre);
        if (local || existeGlobal(u.nombre)) continue;
        const clave = `${u.nombre}|${u.archivo}|${u.como}`;
        if (vistos.has(clave)) continue;
        vistos.add(clave);
        faltas.push(`'${u.nombre}' no lo define nadie (${u.como}, ${u.archivo}${u.linea ? ':' + u.linea : ''})`);
    }

    // 3. Ids buscados con un literal.
    const ids = new Set(idsDeMarcado(marcado));
    for (const a of analisis) for (const id of a.idsCreados) ids.add(id);
    for (const a of analisis) {
        for (const b of a.idsBuscados) {
            if (ids.has(b.id) || excepcionesIds.has(b.id)) continue;
            faltas.push(`id '${b.id}' no está en el marcado ni lo crea ningún guion (${b.como}, ${a.archivo}:${b.linea})`);
        }
    }
    return faltas;
}

// La página de verdad: la plantilla, sus guiones en orden y las fuentes del back end.
function revisarPagina(raiz) {
    const carpeta = path.join(raiz, 'interfaz_escritorio');
    const plantilla = fs.readFileSync(path.join(carpeta, 'pagina.html'), 'utf8');
    const guiones = guionesDePlantilla(plantilla).map((rel) => ({
        archivo: rel,
        codigo: fs.readFileSync(path.join(carpeta, rel), 'utf8'),
    }));
    // El marcado sin los bloques <script>/<style> en línea que pudiera tener.
    const marcado = plantilla.replace(/<script\b[^>]*>[\s\S]*?<\/script\s*>/gi, '')
        .replace(/<style\b[^>]*>[\s\S]*?<\/style\s*>/gi, '');
    return {
        guiones,
        faltas: revisar({ guiones, marcado, empujados: nombresEmpujadosPorBackEnd(path.join(raiz, 'src')) }),
    };
}

module.exports = {
    EXCEPCIONES_NOMBRES, EXCEPCIONES_IDS, guionesDePlantilla, analizarGuion, revisar, revisarPagina,
    nombresEmpujadosPorBackEnd, llamadasDeManejadores, idsDeMarcado,
};

if (require.main === module) {
    const { guiones, faltas } = revisarPagina(path.resolve(__dirname, '..', '..'));
    for (const f of faltas) console.error('❌ [Nombres] ' + f);
    if (faltas.length) process.exit(1);
    console.log(`✅ [Nombres] ${guiones.length} guiones sin choques ni nombres muertos`);
}
