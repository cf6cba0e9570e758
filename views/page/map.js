// The map page: the recording's track as a red line with a marker every 200 points, and the
// current position, on tiles the host names. The host calls the functions below; the page
// reports marker clicks back through the host object of the web channel.
var _map;
var _drivePathCoordinates = [];
var _markersArray = [];
var _drivePath = null;
var _driveMakerJSON = [];
var _currentPosMarker = null;
var _init = false;
var _moveto_icon = null;
var _path_icon = null;
var _host = null;
var _tilesFailing = false; // an online tile failed and none has loaded since
var _outside = false;      // the position lies beyond the offline map's bounds

function noError() {
    return true;
}
window.onerror = noError;

function field(id) {
    return document.getElementById(id);
}

// Pictures from our resources, the offline tiles and the one online tile host only: a second
// policy narrows the page's own, which cannot know the host. Both hold.
function narrowImages() {
    if (document.getElementById('kv-images')) return;
    var policy = document.createElement('meta');
    policy.id = 'kv-images';
    policy.httpEquiv = 'Content-Security-Policy';
    policy.content = "img-src " + _host.imageSources;
    document.head.appendChild(policy);
}

function initialize() {
    if (_init || typeof L === 'undefined' || !_host) return;
    narrowImages();
    _moveto_icon = L.divIcon({className: 'kv-current', iconSize: [18, 18]});
    _path_icon = new L.Icon.Default();
    _map = L.map('map_canvas', {center: [0, 0], zoom: 14, zoomControl: true});
    var tiles = L.tileLayer(_host.tileUrl, {
        maxZoom: _host.maxZoom,
        attribution: _host.attribution
    });
    if (!_host.offline) {
        tiles.on('tileerror', function() {
            _tilesFailing = true;
            ShowNotice(true);
        });
        tiles.on('tileload', function() {
            _tilesFailing = false;
        });
    }
    tiles.on('load', function() {
        _host.tilesLoaded();
    });
    tiles.addTo(_map);
    window._tiles = tiles;
    _init = true;
    field('InitVal').value = 'true';
    _host.mapReady();
}

// The map library comes with the page; without it (or before the host is known) the map
// stays down and the notice stays up.
function loadScript() {
    initialize();
}

function reinitialize() {
    loadScript();
}

// Whether the offline map reaches a position (any position when its bounds are unknown).
function covered(lat, lng) {
    var b = _host && _host.bounds;
    if (!b || b.length !== 4) return true;
    return lat >= b[0] && lat <= b[2] && lng >= b[1] && lng <= b[3];
}

function MoveTo(newlat, newlng) {
    if (!_init) return;
    _outside = !covered(newlat, newlng);
    ShowNotice(false);
    _map.panTo([newlat, newlng]);
    if (_currentPosMarker) _map.removeLayer(_currentPosMarker);
    _currentPosMarker = L.marker([newlat, newlng], {icon: _moveto_icon, title: 'Current'});
    _currentPosMarker.addTo(_map);
}

function ReloadPage() {
    window.location.reload();
}

function AddDrivePath(p, m) {
    if (!_init) {
        reinitialize();
        return;
    }
    _drivePathCoordinates = p;
    _driveMakerJSON = m;
    DoneDrivePath();
}

function ResetDrivePath() {
    _drivePathCoordinates = [];
}

// The notice says why no map is shown: tiles that fail or a place beyond the offline map, no
// connection, or what the recording lacks.
function noticeText() {
    if (!_host) return '';
    if (_tilesFailing) return _host.noConnectionText;
    if (_outside) return _host.notCoveredText;
    return _host.connectionNotice || _host.recordingNotice;
}

function ShowNotice(show) {
    var visible = !_init || show || _tilesFailing || _outside;
    field('notice').style.visibility = visible ? 'visible' : 'hidden';
    field('notice_text').textContent = noticeText();
}

function markerClicked(desc, latlng) {
    field('UpdatePosition_IDX').value = desc;
    field('UpdatePosition_LAT').value = latlng.lat;
    field('UpdatePosition_LNG').value = latlng.lng;
    _host.markerClicked(String(field('UpdatePosition_IDX').value));
}

function DoneDrivePath() {
    if (_drivePath) _map.removeLayer(_drivePath);
    _drivePath = null;
    for (var i = 0; i < _markersArray.length; ++i)
        _map.removeLayer(_markersArray[i]);
    _markersArray = [];
    if (_currentPosMarker) _map.removeLayer(_currentPosMarker);
    _currentPosMarker = null;

    _drivePath = L.polyline(_drivePathCoordinates, {color: '#FF0000', opacity: 0.5, weight: 3});
    _drivePath.addTo(_map);
    for (var j = 0; j < _driveMakerJSON.length; ++j) {
        var d = _driveMakerJSON[j];
        var marker = L.marker([parseFloat(d.lat), parseFloat(d.lng)],
                              {icon: _path_icon, title: String(d.title)});
        marker.on('click', (function(desc) {
            return function(e) { markerClicked(desc, e.latlng); };
        })(d.desc));
        marker.addTo(_map);
        _markersArray.push(marker);
    }
}

window.addEventListener('load', function() {
    document.addEventListener('contextmenu', function(e) { e.preventDefault(); });
    document.addEventListener('dragstart', function(e) { e.preventDefault(); });
    if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined') return;
    new QWebChannel(qt.webChannelTransport, function(channel) {
        _host = channel.objects.host;
        _host.noticeChanged.connect(function() {
            field('notice_text').textContent = noticeText();
        });
        field('notice_text').textContent = noticeText();
        loadScript();
    });
});
