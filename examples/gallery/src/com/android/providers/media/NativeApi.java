package com.android.providers.media;

/**
 * The native face features of libportrix.so.
 *
 * <p>Every int handle is the address of a native object; 0 means none. A face manager answers
 * only on the thread that created it. No method throws: failures come back as 0, false or no
 * effect.
 */
public final class NativeApi {
  static {
    System.loadLibrary("portrix");
  }

  private NativeApi() {}

  /** Opens the face-data files "facedata" in both folders; thumbnails go to the first. */
  public static native int createFaceCacheMgr(String dir1, String dir2);

  public static native void destroyFaceCacheMgr(int cache);

  /** Mode 0 analyses photos, 1 clusters (up to maxUngrouped faces), any other value matches. */
  public static native int createFR(int cache, int mode, int maxUngrouped);

  public static native void destroyFR(int fr);

  public static native int loadGroup(int fr, int[] recordIds, int count, boolean fromSecondFile);

  public static native void unLoadGroup(int fr, int group);

  public static native void addAsKeyFace(int cache, int srcId, int dstId);

  public static native int groupMatch(int fr, int groupA, int groupB);

  public static native int faceGroupMatch(int fr, int featureAddress, int group);

  /** Decodes the photo and returns the number of faces found, 0 to 40. */
  public static native int faceDetect(int fr, String path);

  public static native void faceDetectRelease(int fr);

  public static native boolean generateFaceData(int fr, int face);

  public static native void saveFace(int fr, int faceId);

  public static native int getRawData(int fr);

  public static native int getFaceLeft(int fr, int face);

  public static native int getFaceTop(int fr, int face);

  public static native int getFaceRight(int fr, int face);

  public static native int getFaceBottom(int fr, int face);

  public static native void prepareUngroupedData(int fr, int[] itemIds, int[] recordIds, int n);

  public static native int addFaceDataToUngrouped(int fr, int itemId, int featureAddress);

  public static native void createGroups(int fr);

  public static native void destroyGroups(int fr);

  public static native int getFaceCount(int fr, int group);

  public static native int getFaceId(int fr, int group, int face);

  public static native int getGroupCount(int fr);

  public static native int groupMatchEx(int fr, int group, int builtGroup);

  public static native void setFaceThumbnaislSize(int fr, int size);
}
